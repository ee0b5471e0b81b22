/*
 * Serves HTTP, and optionally TLS on the same port, through libmicrohttpd, and lets any thread
 * answer a request. A connection gets a Connection record with a deadline; a request gets a
 * RequestState and, once its body is complete, an HttpExchange that goes to the handler. Without
 * an answer the connection is suspended until reply() or start_stream() resumes it and request()
 * queues the response; a stream's bytes then pass from push() to read_stream(). With TLS,
 * accept_loop() sorts new sockets between two daemons. housekeeping() ends connections past their
 * deadline, and stop() takes the threads down in a fixed order.
 */
#include "remote/http_server.h"

#include <QHostAddress>

#include <microhttpd.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <unordered_set>

// ---- the shared state ----------------------------------------------------------------
//
// One lock guards every exchange's state, the set of connections and the housekeeper's
// wake-up. It is taken on the library's thread (the request callbacks, the stream reader)
// and on whatever thread answers a request. The library's own calls made under it
// (suspend, resume) take the library's internal locks after it, never before: the library
// calls back into this file without holding those.

struct HttpServer::Connection {
    // Owned by the library: this code may shut it down but must not close it, or the number could
    // be reused while the library still works with it.
    int fd = -1;
    std::chrono::steady_clock::time_point deadline;
    bool in_request = false; // its head has come; the deadline waits for the next request
    bool reaped = false;     // shut down at its deadline; the library closes it
};

// Shared by the server and its exchanges, so a handler that keeps an exchange after the server has
// stopped still has a valid mutex and finds `stopped` set.
struct HttpExchange::Shared {
    std::mutex mutex;
    bool stopped = false;
    // Raw pointers, valid because completed() removes each one before it deletes the RequestState
    // that shares its ownership. stop() walks them to resume the suspended ones.
    std::unordered_set<HttpExchange*> live; // requests the library still holds
    // Inserted, removed and deleted under the mutex, so housekeeping() can follow these pointers
    // while it holds it.
    std::unordered_set<HttpServer::Connection*> connections;
    std::condition_variable wake; // the housekeeper's
    bool housekeeping_done = false;
};

// The library's callbacks get a pointer to this, so it must keep its address and outlive
// MHD_stop_daemon(), during which they still run.
struct HttpServer::Daemon {
    MHD_Daemon* daemon = nullptr;
    HttpServer* server = nullptr;
    bool secure = false;
    HttpHandler handler;
};

namespace {

using Clock = std::chrono::steady_clock;

constexpr qsizetype kDefaultBodyLimit = 64 * 1024;
// A refused body up to this size is still read (and dropped) before the answer.
constexpr qint64 kDiscardLimit = 64 * 1024 * 1024;
// What a stream may hold for a client that does not read.
constexpr qsizetype kMaxStreamBacklog = 1024 * 1024;

// What the library keeps for one request (its con_cls), from its first line to its end.
struct RequestState {
    HttpRequest request;
    bool head_seen = false;
    bool too_big = false;
    qsizetype limit = kDefaultBodyLimit;
    std::shared_ptr<HttpExchange> exchange;
};

// A stream's response holds its exchange until the library lets the response go.
struct StreamRef {
    std::shared_ptr<HttpExchange> exchange;
};

// An IPv4 address that arrives in IPv6 form gives the plain IPv4 text, so both forms count as one
// client. A null address gives an empty string.
QString peer_text(const sockaddr* sa) {
    if (!sa)
        return {};
    QHostAddress address(sa);
    bool v4 = false;
    const quint32 ip4 = address.toIPv4Address(&v4);
    return v4 ? QHostAddress(ip4).toString() : address.toString();
}

void no_log(void*, const char* format, va_list args) {
    // The library's own messages, for a developer who asks for them.
    static const bool wanted = qEnvironmentVariableIsSet("VARNEL_HTTP_LOG");
    if (wanted)
        std::vfprintf(stderr, format, args);
}

void no_log_line(const char* text) {
    static const bool wanted = qEnvironmentVariableIsSet("VARNEL_HTTP_LOG");
    if (wanted)
        std::fprintf(stderr, "%s\n", text);
}

} // namespace

// ---- the request ---------------------------------------------------------------------

QByteArray HttpRequest::path() const {
    // Cuts at the first '?': "/list?a=1?b" gives "/list" here and "a=1?b" in query(). Nothing is
    // URL-decoded.
    const qsizetype q = target.indexOf('?');
    return q < 0 ? target : target.left(q);
}

QByteArray HttpRequest::query() const {
    const qsizetype q = target.indexOf('?');
    return q < 0 ? QByteArray() : target.mid(q + 1);
}

// The first field of that name wins. A missing field and an empty one both give an empty array;
// has_header() tells them apart.
QByteArray HttpRequest::header(QByteArrayView name) const {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

bool HttpRequest::has_header(QByteArrayView name) const {
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QByteArray mime_type_of(const QByteArray& content_type) {
    const qsizetype semicolon = content_type.indexOf(';');
    return (semicolon < 0 ? content_type : content_type.left(semicolon)).trimmed().toLower();
}

// ---- the exchange --------------------------------------------------------------------

HttpExchange::HttpExchange(std::shared_ptr<Shared> shared, HttpRequest request)
    : shared_(std::move(shared)), request_(std::move(request)) {}

HttpExchange::~HttpExchange() = default;

// The first answer wins: response_ still holds a value after request() has moved its contents out,
// so a second reply() or start_stream() is ignored, as is one after the client has gone or the
// server has stopped.
void HttpExchange::reply(HttpResponse response) {
    std::lock_guard lock(shared_->mutex);
    if (response_ || finished_ || shared_->stopped)
        return;
    response_ = std::move(response);
    // If it is not suspended, request() has yet to make its own check and will find response_
    // there. Clearing the flag before the resume keeps anyone else from resuming the connection
    // again.
    if (suspended_) {
        suspended_ = false;
        MHD_resume_connection(connection_);
    }
}

void HttpExchange::start_stream(HttpResponse head) {
    head.body.clear();
    std::lock_guard lock(shared_->mutex);
    if (response_ || finished_ || shared_->stopped)
        return;
    stream_ = true;
    response_ = std::move(head);
    if (suspended_) {
        suspended_ = false;
        MHD_resume_connection(connection_);
    }
}

// Only buffers and wakes the reader, so true means accepted, not delivered. Data pushed before the
// head is queued waits in the buffer. After false the stream is over and the caller can forget it.
bool HttpExchange::push(QByteArrayView data) {
    std::lock_guard lock(shared_->mutex);
    if (finished_ || shared_->stopped || stream_ended_)
        return false;
    // A client that stopped reading is let go rather than kept in memory for ever.
    if (stream_data_.size() + data.size() > kMaxStreamBacklog) {
        // With 1048000 bytes waiting, 600 more make 1048600, above the limit of 1048576. The
        // waiting bytes are dropped too, so read_stream() finds the buffer empty and ends the
        // stream at its next call.
        stream_data_.clear();
        stream_ended_ = true;
        if (suspended_ && queued_) {
            suspended_ = false;
            MHD_resume_connection(connection_);
        }
        return false;
    }
    stream_data_.append(data.data(), data.size());
    // suspended_ alone is not enough: until queued_ is set the connection waits for its response,
    // and only an answer or stop() may resume it. After that it waits in read_stream() for data.
    if (suspended_ && queued_) {
        suspended_ = false;
        MHD_resume_connection(connection_);
    }
    return true;
}

// Bytes already buffered are still sent, because read_stream() looks at the buffer before
// stream_ended_. A call made before the head is queued takes effect once the reader runs.
void HttpExchange::end_stream() {
    std::lock_guard lock(shared_->mutex);
    if (finished_ || stream_ended_)
        return;
    stream_ended_ = true;
    if (suspended_ && queued_) {
        suspended_ = false;
        MHD_resume_connection(connection_);
    }
}

bool HttpExchange::gone() const {
    std::lock_guard lock(shared_->mutex);
    return finished_ || shared_->stopped;
}

// ---- the library's callbacks ---------------------------------------------------------

// The parts of the exchange and the server that the library's callbacks reach.
struct HttpServerAccess {
    using Shared = HttpExchange::Shared;

    // Copies up to `max` bytes from the front of the buffer and leaves the rest: with 40000
    // waiting and a `max` of 16000, three calls give 16000, 16000 and 8000.
    static ssize_t read_stream(void* cls, uint64_t, char* buf, size_t max) {
        HttpExchange& ex = *static_cast<StreamRef*>(cls)->exchange;
        std::lock_guard lock(ex.shared_->mutex);
        if (!ex.stream_data_.isEmpty()) {
            const size_t n = std::min(max, size_t(ex.stream_data_.size()));
            std::memcpy(buf, ex.stream_data_.constData(), n);
            ex.stream_data_.remove(0, qsizetype(n));
            return ssize_t(n);
        }
        if (ex.stream_ended_ || ex.shared_->stopped)
            return MHD_CONTENT_READER_END_OF_STREAM;
        // Nothing to send: the connection rests until push() wakes it.
        ex.suspended_ = true;
        // Suspending under the lock that push() takes means that no data can slip in between the
        // empty check and the rest. The 0 returned next means "nothing yet", not the end.
        MHD_suspend_connection(ex.connection_);
        return 0;
    }

    static void free_stream(void* cls) { delete static_cast<StreamRef*>(cls); }

    static MHD_Result queue(MHD_Connection* c, const HttpResponse& r,
                            const std::shared_ptr<HttpExchange>& stream) {
        // A plain body is copied because `r` is gone before the library has sent it. A stream has
        // no known size and runs until read_stream() reports its end.
        MHD_Response* response =
            stream ? MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 16 * 1024, &read_stream,
                                                       new StreamRef{stream}, &free_stream)
                   : MHD_create_response_from_buffer(size_t(r.body.size()),
                                                     const_cast<char*>(r.body.constData()),
                                                     MHD_RESPMEM_MUST_COPY);
        if (!response)
            return MHD_NO;
        if (!r.content_type.isEmpty())
            MHD_add_response_header(response, "Content-Type", r.content_type.constData());
        for (const auto& [name, value] : r.headers)
            MHD_add_response_header(response, name.constData(), value.constData());
        const MHD_Result ok = MHD_queue_response(c, unsigned(r.status), response);
        // Gives up only this function's reference; the library keeps a queued response until it is
        // done with it.
        MHD_destroy_response(response);
        return ok;
    }

    static HttpServer::Connection* connection_of(MHD_Connection* c) {
        const MHD_ConnectionInfo* info =
            MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        return info ? static_cast<HttpServer::Connection*>(info->socket_context) : nullptr;
    }

    static MHD_Result collect_header(void* cls, MHD_ValueKind, const char* key, const char* value) {
        static_cast<HttpRequest*>(cls)->headers.append(
            {QByteArray(key).toLower(), QByteArray(value ? value : "")});
        return MHD_YES;
    }

    static HttpResponse refusal(const HttpServer& server, const HttpRequest& r, int status,
                                const QString& text) {
        if (server.options_.refusal)
            return server.options_.refusal(r, status, text);
        return HttpResponse{status, "text/plain", text.toUtf8() + '\n', {}};
    }

    // The request's head has come: fill it in and look at it before any body.
    static std::optional<HttpResponse> head(HttpServer& server, const HttpServer::Daemon& d,
                                            MHD_Connection* c, const char* method,
                                            RequestState& st) {
        {
            // From here the housekeeper leaves the connection alone, and a stalled body falls
            // under the library's idle timeout. The lock is released before any callback in
            // options_ runs.
            std::lock_guard lock(server.shared_->mutex);
            if (HttpServer::Connection* conn = connection_of(c))
                conn->in_request = true;
        }
        HttpRequest& r = st.request;
        r.method = method;
        r.secure = d.secure;
        MHD_get_connection_values(c, MHD_HEADER_KIND, &collect_header, &r);
        const MHD_ConnectionInfo* info =
            MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
        r.client = peer_text(info ? info->client_addr : nullptr);

        const HttpServer::Options& o = server.options_;
        // The size checks come before precheck(), and that before body_limit(), so both callbacks
        // see headers within max_line and no body yet.
        if (r.target.size() > o.max_line)
            return refusal(server, r, 414, QStringLiteral("Address too long"));
        for (const auto& [name, value] : r.headers)
            if (name.size() + value.size() + 4 > o.max_line)
                return refusal(server, r, 431, QStringLiteral("Header line too long"));
        if (o.precheck)
            if (std::optional<HttpResponse> early = o.precheck(r))
                return early;
        // Must be set before body bytes arrive, because request() measures them against it, also
        // when the client sent no length.
        st.limit = o.body_limit ? o.body_limit(r) : kDefaultBodyLimit;
        const QByteArray length = r.header("content-length");
        if (!length.isEmpty()) {
            bool ok = false;
            const qint64 n = length.toLongLong(&ok);
            if (!ok || n < 0)
                return refusal(server, r, 400, QStringLiteral("Bad Content-Length"));
            // A body a little too large is read and dropped, so that the client, still
            // sending, gets the answer; one far too large is answered at once.
            if (n > st.limit && n > std::max<qint64>(4 * st.limit, kDiscardLimit))
                return refusal(server, r, 413, QStringLiteral("Request body too large"));
            // With a limit of 64 KiB, a length of 1 MiB is read and dropped and gets its 413 at
            // the end, while 65 MiB is refused by the test above. With a limit of 20 MiB, that
            // upper bound is 80 MiB.
            if (n > st.limit)
                st.too_big = true;
        }
        return std::nullopt;
    }

    // Called several times for one request: with the head alone, with each piece of the body, with
    // no data at the body's end, and again after a wait for the answer. head_seen, exchange and
    // queued_ record how far it has come, so the handler runs once and one response is queued.
    static MHD_Result request(void* cls, MHD_Connection* c, const char* url, const char* method,
                              const char*, const char* upload, size_t* upload_size,
                              void** con_cls) {
        auto& d = *static_cast<HttpServer::Daemon*>(cls);
        HttpServer& server = *d.server;
        auto* st = static_cast<RequestState*>(*con_cls);
        if (!st) { // the address callback always makes one; kept for safety
            st = new RequestState;
            st->request.target = url;
            *con_cls = st;
        }
        if (!st->head_seen) {
            st->head_seen = true;
            if (std::optional<HttpResponse> early = head(server, d, c, method, *st))
                return queue(c, *early, nullptr);
            return MHD_YES;
        }
        if (*upload_size != 0) {
            if (!st->too_big) {
                // Counts what really arrives, whatever the head announced. The part collected so
                // far is freed at once, and later pieces are dropped.
                if (st->request.body.size() + qsizetype(*upload_size) > st->limit) {
                    st->too_big = true;
                    st->request.body = QByteArray();
                } else {
                    st->request.body.append(upload, qsizetype(*upload_size));
                }
            }
            *upload_size = 0;
            // A zero *upload_size tells the library that the whole piece was taken; otherwise it
            // would offer the rest again.
            return MHD_YES;
        }
        if (!st->exchange) {
            if (st->too_big)
                return queue(
                    c, refusal(server, st->request, 413, QStringLiteral("Request body too large")),
                    nullptr);
            st->exchange = std::make_shared<HttpExchange>(server.shared_, std::move(st->request));
            {
                // Registered before the handler runs, so that an answer from another thread finds
                // connection_ set and stop() finds the exchange.
                std::lock_guard lock(server.shared_->mutex);
                st->exchange->connection_ = c;
                server.shared_->live.insert(st->exchange.get());
            }
            // Called without the lock, because a handler that answers at once takes it in reply().
            // It runs on the daemon's only thread, so blocking here holds up its other
            // connections.
            d.handler(st->exchange);
        }
        HttpExchange& ex = *st->exchange;
        std::unique_lock lock(server.shared_->mutex);
        if (ex.queued_)
            return MHD_YES;
        if (!ex.response_) {
            if (!server.shared_->stopped) {
                // Answered later from another thread: the connection waits without a thread.
                ex.suspended_ = true;
                // With the check of response_ and the suspend under one lock, a reply() comes
                // either before both and is found, or after both and resumes the connection.
                MHD_suspend_connection(c);
                return MHD_YES;
            }
            // Woken by stop() with no answer: a bare 503 finishes the request, where another
            // suspend would keep the daemon from being stopped.
            ex.response_ = HttpResponse{503, {}, {}, {}};
            ex.stream_ = false;
        }
        // From here push() and end_stream() may resume the connection, since only read_stream()
        // can suspend it now.
        ex.queued_ = true;
        const HttpResponse response = std::move(*ex.response_);
        const bool stream = ex.stream_;
        lock.unlock();
        if (stream) // a stream lives as long as its client; its keep-alive comes from above
            MHD_set_connection_option(c, MHD_CONNECTION_OPTION_TIMEOUT, 0u);
        return queue(c, response, stream ? st->exchange : nullptr);
    }

    // `uri` is the address as sent, with its query and still encoded; the `url` that request()
    // gets lacks the query. completed() deletes the state made here.
    static void* begin_request(void*, const char* uri, MHD_Connection*) {
        auto* st = new RequestState;
        st->request.target = uri;
        return st;
    }

    // Runs at a request's end, whether it was answered or broken off. Setting finished_ under the
    // lock makes later reply() and push() calls do nothing before connection_ becomes invalid.
    static void completed(void* cls, MHD_Connection* c, void** con_cls,
                          MHD_RequestTerminationCode) {
        auto& d = *static_cast<HttpServer::Daemon*>(cls);
        HttpServer& server = *d.server;
        auto* st = static_cast<RequestState*>(*con_cls);
        *con_cls = nullptr;
        {
            std::lock_guard lock(server.shared_->mutex);
            if (st && st->exchange) {
                HttpExchange& ex = *st->exchange;
                ex.finished_ = true;
                ex.suspended_ = false;
                ex.connection_ = nullptr;
                server.shared_->live.erase(&ex);
            }
            // The next request's head has its own deadline (the keep-alive's end).
            if (HttpServer::Connection* conn = connection_of(c)) {
                // The housekeeper skipped this connection while the request ran, so it is woken to
                // count the new deadline.
                conn->in_request = false;
                conn->deadline = Clock::now() + server.options_.header_deadline;
                server.shared_->wake.notify_all();
            }
        }
        delete st;
    }

    static void connection(void* cls, MHD_Connection* c, void** socket_context,
                           MHD_ConnectionNotificationCode code) {
        auto& d = *static_cast<HttpServer::Daemon*>(cls);
        HttpServer& server = *d.server;
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            const MHD_ConnectionInfo* info =
                MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
            auto* conn = new HttpServer::Connection;
            conn->fd = info ? info->connect_fd : -1;
            conn->deadline = Clock::now() + server.options_.header_deadline;
            // Every reply goes out at once: a reply in two writes must not wait for the
            // client's delayed acknowledgement of the first.
            const int one = 1;
            if (conn->fd >= 0)
                setsockopt(conn->fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            std::lock_guard lock(server.shared_->mutex);
            server.shared_->connections.insert(conn);
            server.shared_->wake.notify_all();
            *socket_context = conn;
        } else if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
            auto* conn = static_cast<HttpServer::Connection*>(*socket_context);
            *socket_context = nullptr;
            if (!conn)
                return;
            std::lock_guard lock(server.shared_->mutex);
            server.shared_->connections.erase(conn);
            delete conn;
        }
    }
};

// ---- the server ----------------------------------------------------------------------

namespace {

// A listening socket of our own, so that a failure has its errno: the library would only
// say that it failed.
int listen_socket(const QString& address, int port, int* error_number, int* bound_port,
                  bool* ipv6) {
    // Port 0 lets the system choose one; getsockname() below reports the real port in either case.
    // An empty address listens on every IPv4 interface.
    sockaddr_storage ss{};
    socklen_t len = 0;
    const QHostAddress host =
        address.isEmpty() ? QHostAddress(QHostAddress::AnyIPv4) : QHostAddress(address);
    *ipv6 = host.protocol() == QAbstractSocket::IPv6Protocol;
    if (*ipv6) {
        auto* a6 = reinterpret_cast<sockaddr_in6*>(&ss);
        a6->sin6_family = AF_INET6;
        a6->sin6_port = htons(quint16(port));
        const Q_IPV6ADDR raw = host.toIPv6Address();
        std::memcpy(&a6->sin6_addr, &raw, 16);
        len = sizeof *a6;
    } else {
        auto* a4 = reinterpret_cast<sockaddr_in*>(&ss);
        a4->sin_family = AF_INET;
        a4->sin_port = htons(quint16(port));
        // Qt gives the IPv4 address as a number in host order, so it needs htonl(); the IPv6 bytes
        // above are in network order already.
        a4->sin_addr.s_addr = htonl(host.toIPv4Address());
        len = sizeof *a4;
    }
    const int fd = socket(ss.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error_number = errno;
        return -1;
    }
    // Reuse of an address in TIME_WAIT, but never of a port another server listens on.
    const int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (*ipv6)
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
    if (bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0 || listen(fd, 1024) != 0) {
        *error_number = errno;
        // errno is saved first because close() may change it.
        close(fd);
        return -1;
    }
    sockaddr_storage got{};
    socklen_t got_len = sizeof got;
    getsockname(fd, reinterpret_cast<sockaddr*>(&got), &got_len);
    *bound_port = got.ss_family == AF_INET6
                      ? ntohs(reinterpret_cast<sockaddr_in6*>(&got)->sin6_port)
                      : ntohs(reinterpret_cast<sockaddr_in*>(&got)->sin_port);
    return fd;
}

} // namespace

HttpServer::HttpServer() : shared_(std::make_shared<HttpExchange::Shared>()) {}

HttpServer::~HttpServer() {
    stop();
}

bool HttpServer::start(const QString& address, int port, HttpHandler handler, Options options,
                       int* error_number, QString* error_text) {
    // A running server is ended first. The new Shared is needed because the old one keeps
    // `stopped` set for exchanges that handlers may still hold.
    stop();
    shared_ = std::make_shared<HttpExchange::Shared>();
    options_ = std::move(options);
    if (error_number)
        *error_number = 0;
    int err = 0;
    bool ipv6 = false;
    const int fd = listen_socket(address, port, &err, &port_, &ipv6);
    if (fd < 0) {
        if (error_number)
            *error_number = err;
        return false;
    }
    const bool tls = !options_.tls_certificate.isEmpty() && !options_.tls_key.isEmpty();

    // Starts one library instance with its own thread. With own_listener it accepts from `fd`
    // itself; without, it has no listening socket and gets its connections from accept_loop().
    const auto start_daemon = [&](bool secure, HttpHandler h, bool own_listener) {
        auto d = std::make_unique<Daemon>();
        d->server = this;
        d->secure = secure;
        d->handler = std::move(h);
        unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME;
        if (ipv6)
            flags |= MHD_USE_IPv6;
        if (secure)
            flags |= MHD_USE_TLS;
        if (!own_listener)
            flags |= MHD_USE_NO_LISTEN_SOCKET;
        // The logger stands first so that messages about later options reach it. d.get() stays
        // valid when `d` moves into daemons_, since the object itself stays in place.
        std::vector<MHD_OptionItem> items = {
            {MHD_OPTION_EXTERNAL_LOGGER, intptr_t(&no_log), nullptr},
            {MHD_OPTION_CONNECTION_TIMEOUT, intptr_t(unsigned(options_.idle_timeout_s)), nullptr},
            {MHD_OPTION_PER_IP_CONNECTION_LIMIT,
             intptr_t(unsigned(options_.per_client_connections)), nullptr},
            {MHD_OPTION_CONNECTION_LIMIT, intptr_t(unsigned(options_.max_connections)), nullptr},
            {MHD_OPTION_CONNECTION_MEMORY_LIMIT, intptr_t(size_t(64 * 1024)), nullptr},
            {MHD_OPTION_URI_LOG_CALLBACK, intptr_t(&HttpServerAccess::begin_request), d.get()},
            {MHD_OPTION_NOTIFY_COMPLETED, intptr_t(&HttpServerAccess::completed), d.get()},
            {MHD_OPTION_NOTIFY_CONNECTION, intptr_t(&HttpServerAccess::connection), d.get()},
        };
        if (own_listener)
            items.push_back({MHD_OPTION_LISTEN_SOCKET, intptr_t(fd), nullptr});
        if (secure) {
            items.push_back(
                {MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(options_.tls_key.constData())});
            items.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0,
                             const_cast<char*>(options_.tls_certificate.constData())});
        }
        items.push_back({MHD_OPTION_END, 0, nullptr});
        d->daemon = MHD_start_daemon(flags, 0, nullptr, nullptr, &HttpServerAccess::request,
                                     d.get(), MHD_OPTION_ARRAY, items.data(), MHD_OPTION_END);
        if (!d->daemon)
            return false;
        daemons_.push_back(std::move(d));
        return true;
    };

    bool ok = false;
    if (!tls) {
        ok = start_daemon(false, std::move(handler), true);
        if (!ok)
            close(fd); // the library closes it once it has taken it
    } else {
        // One port for both: a TLS client's first byte is a handshake record (0x16);
        // anything else is plain HTTP, answered by the plain handler.
        HttpHandler plain = options_.plain_handler
                                ? options_.plain_handler
                                : HttpHandler([](const std::shared_ptr<HttpExchange>& ex) {
                                      ex->reply({400, "text/plain", "TLS only\n", {}});
                                  });
        // The order counts: accept_loop() expects the TLS daemon at index 0 and the plain one at
        // index 1.
        ok = start_daemon(true, std::move(handler), false) &&
             start_daemon(false, std::move(plain), false);
        if (ok) {
            // The acceptor takes every waiting connection at once and must never block.
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
            listen_fd_ = fd;
            acceptor_wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
            acceptor_ = std::thread([this] { accept_loop(); });
        } else {
            close(fd);
        }
    }
    // The TLS daemon may already run when the plain one fails, so whatever did start is stopped.
    if (!ok) {
        for (auto& d : daemons_)
            MHD_stop_daemon(d->daemon);
        daemons_.clear();
        if (error_text)
            *error_text = tls ? QStringLiteral("the certificate or its key cannot be used")
                              : QStringLiteral("the HTTP server did not start");
        return false;
    }
    housekeeper_ = std::thread([this] { housekeeping(); });
    return true;
}

void HttpServer::stop() {
    // daemons_ is empty unless the server runs, so a second stop(), or one before start(), does
    // nothing.
    if (daemons_.empty())
        return;
    // The acceptor goes first, because it hands sockets to daemons_. It is joined before its two
    // descriptors are closed, so it cannot wait on a closed or reused number.
    if (acceptor_.joinable()) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(acceptor_wake_, &one, sizeof one);
        acceptor_.join();
        close(acceptor_wake_);
        acceptor_wake_ = -1;
        close(listen_fd_);
        listen_fd_ = -1;
    }
    {
        // Every request that waits is woken, to find the server stopped; the library may
        // not be stopped while it holds a suspended connection.
        std::lock_guard lock(shared_->mutex);
        // Set before the resumes and under the same lock, so a woken connection cannot suspend
        // itself again: request() answers 503 and read_stream() ends the stream.
        shared_->stopped = true;
        for (HttpExchange* ex : shared_->live)
            if (ex->suspended_) {
                ex->suspended_ = false;
                MHD_resume_connection(ex->connection_);
            }
        shared_->housekeeping_done = true;
        shared_->wake.notify_all();
    }
    // Joined with the lock released, as the housekeeper needs it to see the flag. A running
    // on_tick() is waited for, so stop() must not be called from there.
    if (housekeeper_.joinable())
        housekeeper_.join();
    for (auto& d : daemons_)
        MHD_stop_daemon(d->daemon);
    daemons_.clear();
    port_ = 0;
}

int HttpServer::open_connections() const {
    std::lock_guard lock(shared_->mutex);
    return int(shared_->connections.size());
}

// Sleeps until the nearest deadline or tick, or until `wake` is notified. The lock is held except
// while waiting and during on_tick().
void HttpServer::housekeeping() {
    std::unique_lock lock(shared_->mutex);
    auto next_tick = Clock::now() + options_.tick;
    while (!shared_->housekeeping_done) {
        const auto now = Clock::now();
        auto wake_at = options_.on_tick ? next_tick : Clock::time_point::max();
        for (Connection* c : shared_->connections) {
            if (c->in_request || c->reaped)
                continue;
            if (c->deadline <= now) {
                // Its head did not come in time: the library sees the end and closes it.
                shutdown(c->fd, SHUT_RDWR);
                // The record stays in the set until the library reports the close; without this
                // mark its past deadline would be handled again on each pass.
                c->reaped = true;
            } else {
                wake_at = std::min(wake_at, c->deadline);
            }
        }
        if (options_.on_tick && now >= next_tick) {
            lock.unlock();
            options_.on_tick();
            lock.lock();
            // Counted from before on_tick(): with a tick of 10 s and a call that takes 3 s, the
            // next comes 7 s after it returns. The loop then starts over, because the connections
            // and housekeeping_done may have changed meanwhile.
            next_tick = now + options_.tick;
            continue;
        }
        if (wake_at == Clock::time_point::max())
            shared_->wake.wait(lock);
        else
            shared_->wake.wait_until(lock, wake_at);
    }
}

// Runs only with TLS, on its own thread. The maps are local to it and need no lock, and stop()
// joins it before clearing daemons_.
void HttpServer::accept_loop() {
    // Sockets whose first byte has not come yet: each waits at most the header deadline,
    // and a client address holds at most the per-client number of them.
    struct Pending {
        Clock::time_point deadline;
        sockaddr_storage addr;
        socklen_t len;
        QString client;
    };
    std::map<int, Pending> pending;
    std::map<QString, int> per_client;
    const int ep = epoll_create1(EPOLL_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = listen_fd_;
    epoll_ctl(ep, EPOLL_CTL_ADD, listen_fd_, &ev);
    ev.data.fd = acceptor_wake_;
    epoll_ctl(ep, EPOLL_CTL_ADD, acceptor_wake_, &ev);
    // Forgets a socket in the client's count, the epoll set and the map, but leaves it open: the
    // caller closes it or hands it over.
    const auto drop = [&](int fd) {
        auto it = pending.find(fd);
        if (it == pending.end())
            return;
        if (--per_client[it->second.client] <= 0)
            per_client.erase(it->second.client);
        epoll_ctl(ep, EPOLL_CTL_DEL, fd, nullptr);
        pending.erase(it);
    };
    for (bool done = false; !done;) {
        // With nothing pending, -1 waits without limit. With 1200 ms and 300 ms left the timeout
        // becomes 300; a deadline already past gives 0, since a negative value would wait for
        // ever.
        int timeout = -1;
        const auto now = Clock::now();
        for (const auto& [fd, p] : pending) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(p.deadline - now).count();
            timeout = timeout < 0 ? int(std::max<qint64>(left, 0))
                                  : std::min(timeout, int(std::max<qint64>(left, 0)));
        }
        epoll_event events[64];
        const int n = epoll_wait(ep, events, 64, timeout);
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            if (fd == acceptor_wake_) {
                done = true;
            } else if (fd == listen_fd_) {
                for (;;) {
                    Pending p{};
                    p.len = sizeof p.addr;
                    const int s = accept4(listen_fd_, reinterpret_cast<sockaddr*>(&p.addr), &p.len,
                                          SOCK_NONBLOCK | SOCK_CLOEXEC);
                    if (s < 0)
                        break;
                    p.client = peer_text(reinterpret_cast<sockaddr*>(&p.addr));
                    // Over either limit the socket is closed without an answer. These counts cover
                    // waiting sockets only; the daemons apply the limits to their own connections.
                    if (per_client[p.client] >= options_.per_client_connections ||
                        int(pending.size()) >= options_.max_connections) {
                        close(s);
                        continue;
                    }
                    ++per_client[p.client];
                    p.deadline = Clock::now() + options_.header_deadline;
                    epoll_event e{};
                    e.events = EPOLLIN | EPOLLRDHUP;
                    e.data.fd = s;
                    epoll_ctl(ep, EPOLL_CTL_ADD, s, &e);
                    pending.emplace(s, p);
                }
            } else {
                unsigned char first = 0;
                // MSG_PEEK leaves the byte in the socket, so the daemon chosen below still reads
                // the handshake or request from its start.
                const ssize_t got = recv(fd, &first, 1, MSG_PEEK);
                if (got < 0 && (errno == EAGAIN || errno == EINTR))
                    continue;
                // Copied because drop() erases the entry. drop() must come before the hand-over:
                // after it the library may close the socket at any time, and accept4() could
                // return the same number again.
                const Pending p = pending[fd];
                drop(fd);
                if (got != 1) {
                    close(fd);
                    continue;
                }
                MHD_Daemon* target = daemons_[first == 0x16 ? 0 : 1]->daemon;
                // The library owns the socket from here, and closes it on failure too.
                if (MHD_add_connection(target, fd, reinterpret_cast<const sockaddr*>(&p.addr),
                                       p.len) != MHD_YES)
                    no_log_line("a connection was not taken");
            }
        }
        const auto later = Clock::now();
        // Collected first, because drop() erases from the map that is being walked.
        std::vector<int> late;
        for (const auto& [fd, p] : pending)
            if (p.deadline <= later)
                late.push_back(fd);
        for (int fd : late) {
            drop(fd);
            close(fd);
        }
    }
    // Sockets that no daemon has taken still belong to this thread, so it closes them on its way
    // out.
    for (const auto& [fd, p] : pending)
        close(fd);
    close(ep);
}
