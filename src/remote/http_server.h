#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

struct MHD_Daemon;
struct MHD_Connection;

// One HTTP request as it came: the target as sent (still URL-encoded), the headers with
// their names in lower case, the body, and who sent it.
struct HttpRequest {
    QByteArray method;
    QByteArray target; // path and query as sent
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QString client;      // the peer's address; an IPv4 peer without "::ffff:"
    bool secure = false; // it came over TLS

    QByteArray path() const;  // the target before "?", still encoded
    QByteArray query() const; // after "?"; empty without one
    // The first header of that name (any case); empty when there is none.
    QByteArray header(QByteArrayView name) const;
    bool has_header(QByteArrayView name) const;
};

// What goes back. An empty content type sends none.
struct HttpResponse {
    int status = 200;
    QByteArray content_type;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;

    void add_header(const QByteArray& name, const QByteArray& value) {
        headers.append(qMakePair(name, value));
    }
};

class HttpServer;

// A request being answered. The handler answers at once or keeps the exchange and
// answers later from any thread: meanwhile the connection is suspended and holds no
// thread. An event stream answers with its head and then pushes data for as long as the
// client stays.
class HttpExchange {
public:
    const HttpRequest& request() const { return request_; }
    // Sends the response. From any thread; only the first call counts, and nothing happens
    // once the connection is gone or the server stopped.
    void reply(HttpResponse response);
    // Answers with `head` (its body ignored) and keeps the connection open for push().
    void start_stream(HttpResponse head);
    // Adds bytes to a stream. From any thread; false once the client is gone.
    bool push(QByteArrayView data);
    // Ends a stream after what was pushed.
    void end_stream();
    // The client is gone, or the server stopped: nothing sent now reaches anyone.
    bool gone() const;

    struct Shared;
    HttpExchange(std::shared_ptr<Shared> shared, HttpRequest request);
    ~HttpExchange();

private:
    friend struct HttpServerAccess;
    friend class HttpServer;
    std::shared_ptr<Shared> shared_; // the server's lock and state, outliving it
    HttpRequest request_;
    MHD_Connection* connection_ = nullptr; // valid while !finished_, under the lock
    // Under the shared lock.
    std::optional<HttpResponse> response_;
    bool suspended_ = false;
    bool queued_ = false;   // a response went to the library
    bool finished_ = false; // the library is done with the request
    bool stream_ = false;
    bool stream_ended_ = false;
    QByteArray stream_data_;
};

using HttpHandler = std::function<void(const std::shared_ptr<HttpExchange>&)>;

// An event-driven HTTP server (libmicrohttpd, epoll on one thread of its own): thousands of
// idle connections and event streams cost no thread each. Limits: a client must send its
// request's head within the header deadline (from the connection's start or the end of
// its previous request), a connection idle that long in a body or a reply is closed, each
// client address holds a bounded number of connections, the address and every header line
// are bounded, and so is the body (per request, as the body limit says). Replies are sent
// without delay (TCP_NODELAY), so that none waits for the client's delayed ACK.
class HttpServer {
public:
    struct Options {
        std::chrono::milliseconds header_deadline{10000};
        int idle_timeout_s = 10;
        int per_client_connections = 64;
        int max_connections = 4000;
        qsizetype max_line = 8 * 1024; // the address and each header line
        // The largest body a request may carry (413 above); by default 64 KB.
        std::function<qsizetype(const HttpRequest&)> body_limit;
        // Looked at once the head has come, before the body: a response here answers the
        // request without reading its body.
        std::function<std::optional<HttpResponse>(const HttpRequest&)> precheck;
        // How the server's own refusals (413, 414, 431, 400) are worded for a request;
        // unset, as plain text.
        std::function<HttpResponse(const HttpRequest&, int status, const QString& text)> refusal;
        // TLS: the certificate chain and the key, PEM. With both set the port speaks TLS,
        // and a client speaking plain HTTP to it is answered by `plain_handler`.
        QByteArray tls_certificate;
        QByteArray tls_key;
        HttpHandler plain_handler;
        // Told on the server's own housekeeping thread every `tick` while the server runs
        // (the event streams' keep-alive).
        std::function<void()> on_tick;
        std::chrono::milliseconds tick{15000};
    };

    HttpServer();
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Listens on `address` (empty: every IPv4 address) and `port` (0: a free one). False
    // with errno's value in `error_number` (or 0 and a text in `error_text`) when it cannot.
    bool start(const QString& address, int port, HttpHandler handler, Options options,
               int* error_number, QString* error_text = nullptr);
    // Stops: suspended requests and streams are ended, every connection is closed. The
    // handler is not called any more once this returns.
    void stop();
    bool running() const { return !daemons_.empty(); }
    int port() const { return port_; }

    // Connections open just now (for tests and benchmarks).
    int open_connections() const;

    struct Connection;
    struct Daemon;

private:
    friend struct HttpServerAccess;
    void housekeeping();
    void accept_loop();

    std::shared_ptr<HttpExchange::Shared> shared_;
    std::vector<std::unique_ptr<Daemon>> daemons_;
    Options options_;
    int port_ = 0;
    int listen_fd_ = -1; // ours only while the TLS acceptor runs
    std::thread housekeeper_;
    std::thread acceptor_;
    int acceptor_wake_ = -1; // eventfd that ends the acceptor
};

// "text/html; charset=windows-1252" and so on: the MIME type before its parameters, in
// lower case.
QByteArray mime_type_of(const QByteArray& content_type);
