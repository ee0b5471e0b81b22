#pragma once

#include "remote/http_server.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

class RemoteHandler;
class WebApi;

// The HTTP server of the remote page: one binding, GET and POST alike on every path,
// served by an event-driven server on a thread of its own (HttpServer). A request never
// holds a thread while it waits: its steps run on the handler's thread as queued calls and
// the connection is suspended meanwhile. Requests are bounded: 64 KB of body, 8 KB of
// address and of each header line, ten seconds for a request's head (from the connection's
// start or the end of its previous request), ten seconds of silence in a body or a reply,
// 64 connections per client address. Every request goes to the remote handler.
class RemoteServer : public QObject {
    Q_OBJECT
public:
    explicit RemoteServer(RemoteHandler& handler, QObject* parent = nullptr);
    ~RemoteServer() override;

    // Listens on `address` (empty: every local address) and `port` (0: any free port, which
    // port() then tells). False, with the reason in `error`, when it cannot listen.
    bool start(const QString& address, int port, QString* error = nullptr);
    // Stops listening and closes every connection. Requests in flight get no body and
    // change nothing. Call it on the handler's thread.
    void stop();

    // Requests whose "machine" field names `machine` go to `handler` instead (a machine
    // served by a station of its own), except while `to_default` (when given) is set: the
    // machine is then the default handler's own (a window that has taken its port). May be
    // set while the server runs; stop() closes them all. The handler must outlive the
    // server's running.
    void route(const QString& machine, RemoteHandler& handler,
               const std::atomic<bool>* to_default = nullptr);

    bool listening() const { return http_.running(); }
    int port() const { return port_; }
    // The connections open just now.
    int open_connections() const { return http_.open_connections(); }

    // The time a client has for a request's head (for tests; before start()).
    void set_header_deadline(std::chrono::milliseconds deadline) { header_deadline_ = deadline; }

    // The dashboard and the API beside the page, for the data folder's accounts and journal
    // (before start(); without it the server serves the page alone).
    void set_data_folder(const QString& folder);
    WebApi* api() { return api_.get(); }
    // TLS with this certificate chain and key (PEM; before start()): the port then speaks
    // HTTPS, and a plain HTTP request to it is only redirected there.
    void set_tls(const QByteArray& certificate, const QByteArray& key);

    static constexpr qsizetype kMaxBody = 64 * 1024;

private:
    void serve_page(const std::shared_ptr<HttpExchange>& exchange);

    RemoteHandler& handler_;
    struct Route {
        RemoteHandler* handler = nullptr;
        const std::atomic<bool>* to_default = nullptr;
    };
    RemoteHandler& handler_for(const QString& machine);
    QList<RemoteHandler*> routed() const;
    mutable std::mutex routes_mutex_; // the server's thread reads the routes
    QHash<QString, Route> routes_;
    std::unique_ptr<WebApi> api_; // lives longer than the server's callbacks
    QByteArray tls_certificate_;
    QByteArray tls_key_;
    HttpServer http_;
    std::chrono::milliseconds header_deadline_{10000};
    int port_ = 0;
};

// The port text of the remote settings as a number: 8081 when it is not one.
int remote_port_number(const QString& text);

// The reason a server cannot listen on `address`:`port`, as the operator reads it.
QString bind_error(const QString& address, int port, int error_number);
