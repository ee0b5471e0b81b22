/*
 * Listens for HTTP requests and passes each one to the API or, as a page request, to the handler
 * of the machine it names. start() stops a running server, checks the address, wires the
 * callbacks, and only after a successful listen reopens the handlers and connects them to the
 * API's board. stop() closes the handlers and takes them off the board before it shuts the
 * listener. The data folder and the TLS pair are read in start(), so they have to be set before
 * it. The route table has its own mutex.
 */
#include "remote/remote_server.h"

#include "remote/form_fields.h"
#include "remote/remote_handler.h"
#include "remote/web_api.h"

#include <QHostAddress>
#include <QNetworkInterface>

#include <cerrno>
#include <cstring>

namespace {

bool address_present(const QHostAddress& address) {
    if (address.isLoopback())
        return true;
    for (const QHostAddress& a : QNetworkInterface::allAddresses())
        if (a.isEqual(address, QHostAddress::ConvertV4MappedToIPv4))
            return true;
    return false;
}

FormFields request_fields(const HttpRequest& req) {
    FormFields fields;
    const QByteArray query = req.query();
    if (!query.isEmpty())
        fields.add(query);
    // Only the start of the content type is compared, so a form sent with "; charset=utf-8" after
    // it still counts.
    if (req.method == "POST" &&
        req.header("content-type").startsWith("application/x-www-form-urlencoded"))
        fields.add(req.body);
    return fields;
}

} // namespace

// `error_number` is an errno value. An empty address is shown as a star, for example "*:8081".
QString bind_error(const QString& address, int port, int error_number) {
    const QString where = (address.isEmpty() ? QStringLiteral("*") : address) + QLatin1Char(':') +
                          QString::number(port);
    switch (error_number) {
    case EADDRINUSE:
        return QStringLiteral("Cannot listen on %1: the port is in use").arg(where);
    case EADDRNOTAVAIL:
        return QStringLiteral("Cannot listen on %1: the address is not present on this "
                              "workstation")
            .arg(where);
    case EACCES:
        return QStringLiteral("Cannot listen on %1: ports below 1024 need administrator rights")
            .arg(where);
    default:
        return QStringLiteral("Cannot listen on %1: %2")
            .arg(where, QString::fromLocal8Bit(std::strerror(error_number)));
    }
}

// The handler and the flag are kept as pointers, so both must outlive their use here. Inserting a
// machine that already has a route replaces that route.
void RemoteServer::route(const QString& machine, RemoteHandler& handler,
                         const std::atomic<bool>* to_default) {
    {
        std::lock_guard lock(routes_mutex_);
        routes_.insert(machine, {&handler, to_default});
    }
    // start() has already passed over the handlers it knew, so one routed while the server runs is
    // opened and given the board here.
    if (http_.running()) {
        handler.reopen();
        if (api_)
            handler.attach_board(api_->board());
    }
}

// An unknown machine gets the default handler, and so does a known one while its flag is set. The
// flag is read at each lookup, so a change takes effect with the next request.
RemoteHandler& RemoteServer::handler_for(const QString& machine) {
    std::lock_guard lock(routes_mutex_);
    const auto it = routes_.constFind(machine);
    if (it == routes_.cend() || (it->to_default && it->to_default->load()))
        return handler_;
    return *it->handler;
}

// Returns a copy, so callers can close or attach handlers without holding the mutex.
QList<RemoteHandler*> RemoteServer::routed() const {
    std::lock_guard lock(routes_mutex_);
    QList<RemoteHandler*> handlers;
    for (const Route& r : routes_)
        handlers << r.handler;
    return handlers;
}

// Anything but a whole number from 1 to 65535 gives 8081: " 8080 " becomes 8080, while "70000" and
// "abc" become 8081.
int remote_port_number(const QString& text) {
    bool ok = false;
    const int port = text.trimmed().toInt(&ok, 10);
    return ok && port > 0 && port < 65536 ? port : 8081;
}

RemoteServer::RemoteServer(RemoteHandler& handler, QObject* parent)
    : QObject(parent), handler_(handler) {}

RemoteServer::~RemoteServer() {
    stop();
}

void RemoteServer::set_data_folder(const QString& folder) {
    // Made once: its sessions outlive a restart of the server.
    if (!api_)
        api_ = std::make_unique<WebApi>(folder);
}

void RemoteServer::set_tls(const QByteArray& certificate, const QByteArray& key) {
    tls_certificate_ = certificate;
    tls_key_ = key;
}

namespace {

// A plain request to a TLS port: the same address over HTTPS.
void redirect_to_https(const std::shared_ptr<HttpExchange>& ex, int port) {
    const HttpRequest& r = ex->request();
    QByteArray host = r.header("host");
    // The host as the client wrote it, without its port; nothing that could break the
    // header or lead elsewhere.
    if (host.startsWith('[')) {
        // Brackets mark an IPv6 host, whose own colons must stay: "[::1]:8081" becomes "[::1]".
        // Without a closing bracket the result is empty and "localhost" is used below.
        host = host.left(host.indexOf(']') + 1);
    } else if (const qsizetype colon = host.lastIndexOf(':'); colon >= 0) {
        host = host.left(colon);
    }
    for (const char c : host)
        if (!(QChar::isLetterOrNumber(uchar(c)) || c == '.' || c == '-' || c == '[' || c == ']' ||
              c == ':'))
            host.clear();
    if (host.isEmpty())
        host = "localhost";
    QByteArray target = r.target.startsWith('/') ? r.target : QByteArray("/");
    for (const char c : target)
        if (uchar(c) < 0x21 || uchar(c) > 0x7e)
            target = "/";
    // Status 308 makes the client repeat the request with the same method and body, so a form POST
    // stays a POST.
    HttpResponse res{308, "text/plain", "Use HTTPS\n", {}};
    res.add_header("Location", "https://" + host + ':' + QByteArray::number(port) + target);
    ex->reply(res);
}

} // namespace

// On failure returns false and fills `error` if given; the server that ran before is already
// stopped by then.
bool RemoteServer::start(const QString& address, int port, QString* error) {
    stop();
    if (!address.isEmpty()) {
        const QHostAddress host(address);
        // Text that is not an IP address, such as a host name, is reported the same way as an
        // address this workstation does not have.
        if (host.isNull() || !address_present(host)) {
            if (error)
                *error = bind_error(address, port, EADDRNOTAVAIL);
            return false;
        }
    }
    HttpServer::Options options;
    options.header_deadline = header_deadline_;
    // The callbacks keep this raw pointer. It stays valid because the API object is made once and
    // never replaced; it is null when no data folder was set, and then each request goes to the
    // page.
    WebApi* api = api_.get();
    options.body_limit = [api](const HttpRequest& r) {
        return api && WebApi::wants(r) ? api->body_limit(r) : kMaxBody;
    };
    if (api) {
        options.precheck = [api](const HttpRequest& r) -> std::optional<HttpResponse> {
            return WebApi::wants(r) ? api->precheck(r) : std::nullopt;
        };
        options.on_tick = [api] { api->keep_alive(); };
    }
    // API clients get refusals as JSON, like their other errors; the rest get plain text.
    options.refusal = [api](const HttpRequest& r, int status, const QString& text) {
        if (api && WebApi::wants(r))
            return json_error(status, text);
        return HttpResponse{status, "text/plain", text.toUtf8() + '\n', {}};
    };
    options.tls_certificate = tls_certificate_;
    options.tls_key = tls_key_;
    options.plain_handler = [this](const std::shared_ptr<HttpExchange>& ex) {
        // `port_` is read when a request arrives, since it is only set after the listen succeeds.
        redirect_to_https(ex, port_);
    };
    int error_number = 0;
    QString error_text;
    if (!http_.start(
            address, port,
            [this, api](const std::shared_ptr<HttpExchange>& exchange) {
                if (api && WebApi::wants(exchange->request()))
                    api->serve(exchange);
                else
                    serve_page(exchange);
            },
            options, &error_number, &error_text)) {
        // An error number of 0 means there is no errno to translate, so the server's own text is
        // shown.
        if (error)
            *error = error_number ? bind_error(address, port, error_number)
                                  : QStringLiteral("Cannot listen on %1:%2: %3")
                                        .arg(address.isEmpty() ? QStringLiteral("*") : address)
                                        .arg(port)
                                        .arg(error_text);
        return false;
    }
    port_ = http_.port();
    handler_.reopen();
    for (RemoteHandler* h : routed())
        h->reopen();
    // The board is cleared before the handlers attach, because attaching sends a first snapshot at
    // once and a later clear would drop it.
    if (api_) {
        // Every station tells the board its state, now and at each change.
        api_->board()->clear();
        handler_.attach_board(api_->board());
        for (RemoteHandler* h : routed())
            h->attach_board(api_->board());
        api_->start();
    }
    return true;
}

void RemoteServer::stop() {
    if (!http_.running())
        return;
    // Requests waiting for a step get nothing more: the handlers make late steps empty, and
    // the server wakes every suspended request before it closes.
    handler_.close();
    for (RemoteHandler* h : routed())
        h->close();
    if (api_) {
        // Detaching comes before removal; otherwise a state change in between could put a station
        // back on the board.
        handler_.attach_board(nullptr);
        for (RemoteHandler* h : routed())
            h->attach_board(nullptr);
        api_->board()->remove(&handler_);
        for (RemoteHandler* h : routed())
            api_->board()->remove(h);
        api_->stop();
    }
    http_.stop();
}

void RemoteServer::serve_page(const std::shared_ptr<HttpExchange>& exchange) {
    const HttpRequest& req = exchange->request();
    if (req.method != "GET" && req.method != "HEAD" && req.method != "POST") {
        exchange->reply(
            {405, "text/plain", "Method Not Allowed\n", {{"Allow", "GET, HEAD, POST"}}});
        return;
    }
    const FormFields fields = request_fields(req);
    RemoteHandler* handler = &handler_for(fields.value(QStringLiteral("machine")));
    // The callback may run after this function has returned. Its shared pointer keeps the exchange
    // alive until the reply is sent.
    handler->serve(fields, req.client, [exchange](const RemoteReply& reply) {
        HttpResponse response;
        // Without a body, as from a closed handler, the response goes out with its defaults.
        if (reply.has_body) {
            response.content_type = reply.plain_text ? "text/plain; charset=windows-1252"
                                                     : "text/html; charset=windows-1252";
            response.body = encode_page_text(reply.body);
        }
        exchange->reply(std::move(response));
    });
}
