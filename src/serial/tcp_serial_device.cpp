#include "serial/tcp_serial_device.h"

#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

int errno_of(QAbstractSocket::SocketError error) {
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return ECONNREFUSED;
    case QAbstractSocket::RemoteHostClosedError:
        return ECONNRESET;
    case QAbstractSocket::HostNotFoundError:
        return EHOSTUNREACH;
    case QAbstractSocket::SocketTimeoutError:
        return ETIMEDOUT;
    case QAbstractSocket::NetworkError:
        return ENETUNREACH;
    case QAbstractSocket::SocketAccessError:
        return EACCES;
    case QAbstractSocket::SocketResourceError:
        return ENOBUFS;
    default:
        return EIO;
    }
}

QString seconds_text(int ms) {
    return QString::number(ms / 1000.0, 'g', 3) + QStringLiteral(" s");
}

} // namespace

TcpSerialDevice::TcpSerialDevice(QObject* parent) : SerialDevice(parent) {}

TcpSerialDevice::~TcpSerialDevice() {
    close();
    drop_socket();
}

void TcpSerialDevice::fail_with(int code, const QString& what) {
    set_error(code, address_.endpoint() + QStringLiteral(": ") + what);
}

bool TcpSerialDevice::do_open() {
    if (connecting_) {
        set_error(EALREADY, QStringLiteral("a connection is being made already"));
        return false;
    }
    address_ = parse_device_address(device_path());
    if (address_.kind != address_kind()) {
        set_error(EINVAL, QStringLiteral("not an address of this kind: ") + device_path());
        return false;
    }
    if (!address_.error.isEmpty()) {
        set_error(EINVAL, address_.error);
        return false;
    }

    socket_ = new QTcpSocket(this);
    ++generation_;
    // The program's receive queue is the limit that counts; the socket's own buffer only
    // keeps the kernel from being read without end while the program does not read.
    socket_->setReadBufferSize(64 * 1024);
    connect(socket_, &QTcpSocket::readyRead, this, &TcpSerialDevice::on_ready_read);
    connect(socket_, &QTcpSocket::errorOccurred, this, &TcpSerialDevice::on_socket_error);
    connect(socket_, &QTcpSocket::disconnected, this, &TcpSerialDevice::on_disconnected);
    connect(socket_, &QTcpSocket::connected, this, [this] { wake(); });
    connect(socket_, &QTcpSocket::bytesWritten, this, [this] { wake(); });

    rx_.clear();
    suspended_ = false;
    socket_error_ = -1;
    connecting_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{connecting_};

    socket_->connectToHost(address_.host, address_.port);
    const int timeout = connect_timeout_ms();
    const bool up = wait_until(
        [this] { return socket_ && socket_->state() == QAbstractSocket::ConnectedState; }, timeout);
    if (!up) {
        if (socket_error_ >= 0)
            fail_with(errno_of(QAbstractSocket::SocketError(socket_error_)),
                      socket_ ? socket_->errorString() : QStringLiteral("connection failed"));
        else
            fail_with(ETIMEDOUT, QStringLiteral("no answer within ") + seconds_text(timeout));
        drop_socket();
        return false;
    }
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    keep_alive();
    clock_.set_line(baud_rate(), bits_per_character());
    clock_.reset();
    if (!start_session()) {
        drop_socket();
        return false;
    }
    // Data that came with the answers of the session is announced once the port is open.
    const unsigned generation = generation_;
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            if (is_open() && generation_ == generation && !rx_.isEmpty())
                report_received(int(rx_.size()));
        },
        Qt::QueuedConnection);
    return true;
}

// An Auto Serve connection may sit idle for days. Keep-alive probes find a device server
// that went away without a word (power cut, cable pulled) within about two minutes, and
// data that is not acknowledged for half a minute ends the connection, so a send stops
// with an error instead of waiting for the kernel's quarter of an hour.
void TcpSerialDevice::keep_alive() {
    socket_->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    const int fd = int(socket_->socketDescriptor());
    if (fd < 0)
        return;
    const int idle = 60, interval = 10, count = 6;
    const unsigned user_timeout_ms = 30000;
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &user_timeout_ms, sizeof user_timeout_ms);
}

void TcpSerialDevice::do_close() {
    drop_socket();
}

void TcpSerialDevice::drop_socket() {
    if (socket_) {
        QTcpSocket* s = socket_;
        socket_ = nullptr;
        disconnect(s, nullptr, this, nullptr);
        s->flush();
        // Unread input would make the kernel reset the connection and throw away what is
        // still on its way to the device server; read it away so that the close is clean.
        s->readAll();
        const int fd = int(s->socketDescriptor());
        if (fd >= 0) {
            char sink[4096];
            while (::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
            }
        }
        s->abort();
        s->deleteLater();
    }
    rx_.clear();
    suspended_ = false;
    waits_.wake_all();
}

bool TcpSerialDevice::wait_until(const std::function<bool()>& done, int timeout_ms) {
    const std::int64_t deadline = monotonic_ns() + std::int64_t(timeout_ms) * 1'000'000;
    while (!done()) {
        if (!socket_ || socket_error_ >= 0)
            return false;
        const std::int64_t left = deadline - monotonic_ns();
        if (left <= 0)
            return false;
        waits_.wait(left);
    }
    return true;
}

bool TcpSerialDevice::send_now(const QByteArray& bytes) {
    QTcpSocket* s = socket_;
    if (!s || s->state() != QAbstractSocket::ConnectedState)
        return false;
    const unsigned generation = generation_;
    if (s->write(bytes) != bytes.size())
        return false;
    s->flush(); // at once: the writes are paced, nothing is gained by collecting them
    return generation_ == generation && socket_;
}

void TcpSerialDevice::set_output_suspended(bool on) {
    suspended_ = on;
    if (!on)
        wake();
}

void TcpSerialDevice::on_ready_read() {
    if (!socket_)
        return;
    const qsizetype before = rx_.size();
    const int count = pull_input();
    wake();
    if (!is_open() || connecting_)
        return; // a session being set up reads its answers itself
    const bool event_char = rx_.indexOf(event_character(), before) >= 0;
    if (count > 0)
        report_received(count);
    if (event_char && is_open())
        report_event_character();
}

int TcpSerialDevice::pull_input() {
    int total = 0;
    while (socket_ && socket_->bytesAvailable() > 0) {
        const qsizetype room = receive_queue_size() - rx_.size();
        if (room <= 0)
            break; // the rest waits in the socket; TCP holds the device server back
        const QByteArray input = socket_->read(std::min<qsizetype>(room, 4096));
        if (input.isEmpty())
            break;
        const qsizetype before = rx_.size();
        decode(input, rx_);
        total += int(rx_.size() - before);
    }
    return total;
}

void TcpSerialDevice::on_socket_error(QAbstractSocket::SocketError error) {
    if (connecting_) {
        socket_error_ = int(error);
        wake();
        return;
    }
    if (!is_open() || !socket_)
        return;
    connection_lost(errno_of(error), error == QAbstractSocket::RemoteHostClosedError
                                         ? QStringLiteral("the device server closed the connection")
                                         : socket_->errorString());
}

void TcpSerialDevice::on_disconnected() {
    if (connecting_) {
        socket_error_ = int(QAbstractSocket::RemoteHostClosedError);
        wake();
        return;
    }
    if (is_open())
        connection_lost(ECONNRESET, QStringLiteral("the device server closed the connection"));
}

// What arrived before the end is handed on first, so that a receive keeps the last lines
// the machine sent; then the port goes, as an unplugged adapter would.
void TcpSerialDevice::connection_lost(int code, const QString& what) {
    const int count = pull_input();
    if (count > 0)
        report_received(count);
    if (!is_open())
        return;
    report_lost(code);
    fail_with(code, what);
}

bool TcpSerialDevice::do_apply_flow_control() {
    return true; // the device server holds its own line settings
}

bool TcpSerialDevice::do_purge(bool read, bool write) {
    if (read) {
        // Through decode(), so that the device server's notifications among the data are
        // still taken in.
        do {
            rx_.clear();
        } while (pull_input() > 0);
        rx_.clear();
    }
    if (write)
        clock_.reset();
    return true;
}

bool TcpSerialDevice::do_set_dtr(bool) {
    return true;
}

bool TcpSerialDevice::do_set_rts(bool) {
    return true;
}

bool TcpSerialDevice::do_act_as_if_xon_received() {
    set_output_suspended(false);
    return true;
}

bool TcpSerialDevice::do_reset_device() {
    const bool purged = purge_for_new_input();
    return do_act_as_if_xon_received() && purged;
}

// Like a local port's write: each byte goes when the wire is about to be free. While the
// network does not take data (the device server is slow or gone) or the far end asked to
// suspend output, the write waits, for at most the write time-out.
qint64 TcpSerialDevice::do_write(const char* data, qint64 size) {
    QTcpSocket* const s = socket_;
    const unsigned generation = generation_;
    qint64 done = 0;
    std::int64_t stalled_since = -1;
    bool waited = false;
    while (done < size) {
        if (!is_open() || generation_ != generation)
            return was_lost() ? -1 : done;
        // Whatever ran during a wait may have stopped the writer (or started another).
        if (waited && write_stopped())
            return done;
        waited = false;
        const std::int64_t now = monotonic_ns();
        if (suspended_ || s->bytesToWrite() > 0) {
            s->flush();
            if (stalled_since < 0)
                stalled_since = now;
            std::int64_t limit = -1;
            // The far end's suspension is the machine holding the line: a write that its
            // writer can stop waits it out, and wakes for every event to look at its stop.
            if (write_stoppable()) {
                if (suspended_)
                    stalled_since = now;
                constexpr std::int64_t kLookNs = 500'000'000;
                std::int64_t left = kLookNs;
                if (write_timeout_ms_ > 0 && !suspended_) {
                    left = std::int64_t(write_timeout_ms_) * 1'000'000 - (now - stalled_since);
                    if (left <= 0) {
                        fail_with(ETIMEDOUT, QStringLiteral("the device server took no data for ") +
                                                 seconds_text(write_timeout_ms_));
                        return -1;
                    }
                }
                EventWait::next_event(std::min(left, kLookNs));
                waited = true;
                continue;
            }
            if (write_timeout_ms_ > 0) {
                limit = std::int64_t(write_timeout_ms_) * 1'000'000 - (now - stalled_since);
                if (limit <= 0) {
                    fail_with(ETIMEDOUT, QStringLiteral("the device server took no data for ") +
                                             seconds_text(write_timeout_ms_));
                    return -1;
                }
            }
            waits_.wait(limit);
            waited = true;
            continue;
        }
        stalled_since = -1;
        const int chunk = clock_.writable_now(now, int(std::min<qint64>(size - done, 1 << 20)));
        if (chunk == 0) {
            waits_.wait(clock_.wait_ns(now));
            waited = true;
            continue;
        }
        if (!send_now(encode(data + done, chunk)))
            return is_open() ? (set_error(EIO), -1) : (was_lost() ? -1 : done);
        clock_.written(monotonic_ns(), chunk);
        done += chunk;
    }
    if (monitored_events() & SerialEvent::TransmitQueueEmpty) {
        const std::int64_t left = clock_.idle_at() - monotonic_ns();
        QTimer::singleShot(int(std::max<std::int64_t>(0, left) / 1'000'000 + 1), this,
                           [this, generation] {
                               if (is_open() && generation_ == generation)
                                   report_transmit_queue_empty();
                           });
    }
    return done;
}

QByteArray TcpSerialDevice::do_read_all() {
    pull_input();
    QByteArray out;
    out.swap(rx_);
    // What waited in the socket for room is announced as new arrivals, as the socket will
    // not say again that it holds it.
    if (socket_ && socket_->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &TcpSerialDevice::on_ready_read, Qt::QueuedConnection);
    return out;
}

bool TcpSerialDevice::do_cts() const {
    return true;
}

bool TcpSerialDevice::do_output_held_for_xoff() const {
    return suspended_;
}
