#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <thread>

namespace httplib {
class Server;
}
class RemoteHandler;

// The HTTP server of the remote page: one binding, GET and POST alike on every path, each
// connection served by one of a small fixed pool of threads. Requests are bounded: 64 KB of
// body, 8 KB of address and of each header line, five seconds to read or write, two seconds
// of keep-alive (at most 100 requests a connection). Every request goes to the remote
// handler.
class RemoteServer : public QObject {
    Q_OBJECT
public:
    explicit RemoteServer(RemoteHandler& handler, QObject* parent = nullptr);
    ~RemoteServer() override;

    // Listens on `address` (empty: every local address) and `port` (0: any free port, which
    // port() then tells). False, with the reason in `error`, when it cannot listen.
    bool start(const QString& address, int port, QString* error = nullptr);
    // Stops listening and waits until every connection thread has ended. Requests in
    // flight get no body and change nothing.
    void stop();

    // Requests whose "machine" field names `machine` go to `handler` instead (a machine
    // served by a station of its own). Set before start(); stop() closes them all.
    void route(const QString& machine, RemoteHandler& handler);

    bool listening() const { return listening_; }
    int port() const { return port_; }

    static constexpr int kThreads = 32;
    static constexpr size_t kMaxBody = 64 * 1024;

Q_SIGNALS:
    void finished(); // the listening thread has ended (for stop())

private:
    RemoteHandler& handler_;
    QHash<QString, RemoteHandler*> routes_; // read by the connection threads: set before start
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    std::atomic<bool> done_{true};
    bool listening_ = false;
    int port_ = 0;
};

// The port text of the remote settings as a number: 8081 when it is not one.
int remote_port_number(const QString& text);
