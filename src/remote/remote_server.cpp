#include "remote/remote_server.h"

#include "remote/form_fields.h"
#include "remote/remote_handler.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkInterface>

#include <httplib.h>

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace {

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

bool address_present(const QHostAddress& address) {
    if (address.isLoopback())
        return true;
    for (const QHostAddress& a : QNetworkInterface::allAddresses())
        if (a.isEqual(address, QHostAddress::ConvertV4MappedToIPv4))
            return true;
    return false;
}

// The client's address as people write it: an IPv4 client of a dual-stack socket without
// its "::ffff:" prefix.
QString client_address(const httplib::Request& req) {
    const QString text = QString::fromStdString(req.remote_addr);
    const QHostAddress address(text);
    if (address.isNull())
        return text;
    bool v4 = false;
    const quint32 ip4 = address.toIPv4Address(&v4);
    return v4 ? QHostAddress(ip4).toString() : address.toString();
}

FormFields request_fields(const httplib::Request& req) {
    FormFields fields;
    const auto q = req.target.find('?');
    if (q != std::string::npos)
        fields.add(QByteArray::fromStdString(req.target.substr(q + 1)));
    if (req.method == "POST" &&
        req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0)
        fields.add(QByteArray::fromStdString(req.body));
    return fields;
}

} // namespace

void RemoteServer::route(const QString& machine, RemoteHandler& handler) {
    Q_ASSERT(!server_);
    routes_.insert(machine, &handler);
}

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

bool RemoteServer::start(const QString& address, int port, QString* error) {
    stop();
    if (!address.isEmpty()) {
        const QHostAddress host(address);
        if (host.isNull() || !address_present(host)) {
            if (error)
                *error = bind_error(address, port, EADDRNOTAVAIL);
            return false;
        }
    }
    server_ = std::make_unique<httplib::Server>();
    server_->new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
    server_->set_payload_max_length(kMaxBody);
    server_->set_read_timeout(5, 0);
    server_->set_write_timeout(5, 0);
    server_->set_keep_alive_timeout(2);
    server_->set_keep_alive_max_count(100);
    // A reply goes out in more than one write (headers, then the body): without this the
    // second waits for the client's delayed acknowledgement, some 40 ms a request. The
    // accepted connections take it from the listening socket.
    server_->set_tcp_nodelay(true);
    // Reuse of an address in TIME_WAIT, but not of a port another server listens on: the
    // library's default would let two programs share the port without a word.
    server_->set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    const auto serve = [this](const httplib::Request& req, httplib::Response& res) {
        const FormFields fields = request_fields(req);
        RemoteHandler* handler = routes_.value(fields.value(QStringLiteral("machine")), &handler_);
        const RemoteReply reply = handler->IdHTTPServer1CommandGet(fields, client_address(req));
        if (reply.has_body)
            res.set_content(encode_page_text(reply.body).toStdString(),
                            reply.plain_text ? "text/plain; charset=windows-1252"
                                             : "text/html; charset=windows-1252");
    };
    server_->Get(".*", serve);
    server_->Post(".*", serve);

    const std::string host = address.isEmpty() ? std::string("0.0.0.0") : address.toStdString();
    errno = 0;
    int bound = port;
    if (port == 0)
        bound = server_->bind_to_any_port(host);
    else if (!server_->bind_to_port(host, port))
        bound = -1;
    if (bound <= 0) {
        const int saved = errno;
        if (error)
            *error = bind_error(address, port, saved ? saved : EADDRINUSE);
        server_.reset();
        return false;
    }
    port_ = bound;
    handler_.reopen();
    for (RemoteHandler* h : std::as_const(routes_))
        h->reopen();
    done_ = false;
    listening_ = true;
    thread_ = std::thread([this] {
        server_->listen_after_bind();
        done_ = true;
        QMetaObject::invokeMethod(
            this, [this] { Q_EMIT finished(); }, Qt::QueuedConnection);
    });
    // A stop before the listener runs would be lost; it starts within a moment.
    while (!server_->is_running() && !done_)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void RemoteServer::stop() {
    if (!server_)
        return;
    // Connection threads may be waiting for the main thread (this one): the handler makes
    // their steps empty, and the events they wait for run while this waits for the end.
    handler_.close();
    for (RemoteHandler* h : std::as_const(routes_))
        h->close();
    server_->stop();
    if (!done_) {
        QEventLoop loop;
        connect(this, &RemoteServer::finished, &loop, &QEventLoop::quit);
        if (!done_)
            loop.exec();
    }
    if (thread_.joinable())
        thread_.join();
    server_.reset();
    listening_ = false;
}
