/*
 * Plays the far end of a serial link on loopback TCP, in two forms. DeviceServer takes what its
 * client socket sends through on_client_data, which in Telnet mode splits it into plain data and
 * commands; commands are recorded in settings and answered, and data goes on to the serial line if
 * bridge_to opened one. Bytes from that line travel back through send. All of this is driven by Qt
 * signals, so nothing moves until the owner runs an event loop, for instance through wait_for.
 * SilentListener needs no event loop: its constructor fills a listen queue with its own
 * connections and holds them open.
 */
#include "device_server.h"

#include "serial/rfc2217.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

using namespace Telnet;

DeviceServer::DeviceServer(Mode mode, QObject* parent)
    : QObject(parent), mode_(mode), server_(new QTcpServer(this)) {
    // Port 0 lets the system pick a free port, so port() and url() hold the real number only after
    // this call.
    server_->listen(QHostAddress::LocalHost, 0);
    connect(server_, &QTcpServer::newConnection, this, &DeviceServer::on_new_connection);
}

DeviceServer::~DeviceServer() {
    // The notifier was created without a parent, so it is deleted by hand, and before the close,
    // because it must not watch a closed descriptor.
    delete line_notifier_;
    if (line_fd_ >= 0)
        ::close(line_fd_);
}

quint16 DeviceServer::port() const {
    return server_->serverPort();
}

QString DeviceServer::url() const {
    return (mode_ == Mode::Raw ? QStringLiteral("socket://127.0.0.1:")
                               : QStringLiteral("rfc2217://127.0.0.1:")) +
           QString::number(port());
}

bool DeviceServer::bridge_to(const QString& path) {
    line_fd_ = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (line_fd_ < 0)
        return false;
    // Raw mode stops the terminal layer from echoing, translating line ends or acting on control
    // characters, so bytes cross the bridge unchanged.
    termios t{};
    tcgetattr(line_fd_, &t);
    cfmakeraw(&t);
    tcsetattr(line_fd_, TCSANOW, &t);
    line_notifier_ = new QSocketNotifier(line_fd_, QSocketNotifier::Read);
    connect(line_notifier_, &QSocketNotifier::activated, this, &DeviceServer::on_line_data);
    return true;
}

void DeviceServer::on_new_connection() {
    while (QTcpSocket* s = server_->nextPendingConnection()) {
        // One connection at a time; a new one replaces the old, as device servers can be
        // set to do (the client's close of the old one may still be on its way).
        if (client_)
            drop();
        ++connections;
        client_ = s;
        // Telnet sequences may be split between reads; the reset keeps a half-received one from
        // the old client out of the new client's stream.
        decoder_.reset();
        connect(s, &QTcpSocket::readyRead, this, &DeviceServer::on_client_data);
        connect(s, &QTcpSocket::disconnected, this, [this, s] {
            // A replaced socket may report its disconnect late. The comparison keeps that from
            // clearing the pointer to its successor.
            if (client_ == s)
                client_ = nullptr;
            s->deleteLater();
        });
    }
}

void DeviceServer::drop() {
    if (!client_)
        return;
    QTcpSocket* s = client_;
    // Cleared before abort(), which can emit disconnected at once; the handler then finds that
    // this socket is no longer the current one.
    client_ = nullptr;
    s->abort();
    s->deleteLater();
}

void DeviceServer::send_raw(const QByteArray& bytes) {
    if (client_) {
        client_->write(bytes);
        client_->flush();
    }
}

void DeviceServer::send(const QByteArray& data) {
    // In Telnet mode a data byte 0xFF would read as the start of a command, hence the escaping.
    // Negotiations and answers go through send_raw, as escaping would break their framing.
    send_raw(mode_ == Mode::Rfc2217 ? escape(data) : data);
}

void DeviceServer::notify_modem_state(unsigned char state) {
    answer(ComPort::NOTIFY_MODEMSTATE, QByteArray(1, char(state)));
}

void DeviceServer::notify_line_state(unsigned char state) {
    answer(ComPort::NOTIFY_LINESTATE, QByteArray(1, char(state)));
}

void DeviceServer::answer(unsigned char cmd, const QByteArray& value) {
    // A server's reply carries the client's command code plus a fixed offset, followed by the
    // value; both notifications are framed the same way.
    send_raw(subnegotiation(OPT_COM_PORT, char(cmd + ComPort::SERVER_OFFSET) + value));
}

void DeviceServer::on_client_data() {
    if (!client_)
        return;
    const QByteArray bytes = client_->readAll();
    // Recorded before the silent check, so a silent server still shows what arrived in
    // raw_received while received stays empty.
    raw_received += bytes;
    if (silent)
        return;
    QByteArray data;
    if (mode_ == Mode::Raw) {
        data = bytes;
    } else {
        std::vector<Command> commands;
        decoder_.feed(bytes.constData(), bytes.size(), data, commands);
        // Commands found in this read are carried out before its data is written below, so new
        // line settings are in force when those bytes go out.
        for (const Command& c : commands)
            take_command(c);
    }
    received += data;
    if (line_fd_ >= 0 && !data.isEmpty()) {
        qsizetype done = 0;
        QElapsedTimer t;
        t.start();
        // The descriptor is non-blocking, so a write may take only part of the data or none. The
        // loop continues from done, waiting up to 10 ms at a time for room, and gives up after 5
        // seconds so that a stuck line cannot hold the event loop for good.
        while (done < data.size() && t.elapsed() < 5000) {
            const ssize_t n =
                ::write(line_fd_, data.constData() + done, size_t(data.size() - done));
            if (n > 0) {
                done += n;
            } else {
                pollfd p{line_fd_, POLLOUT, 0};
                ::poll(&p, 1, 10);
            }
        }
    }
}

void DeviceServer::on_line_data() {
    char buf[4096];
    const ssize_t n = ::read(line_fd_, buf, sizeof buf);
    if (n > 0)
        send(QByteArray(buf, n));
}

// Offers (WILL) are accepted with DO and requests (DO) with WILL, whatever the option; only the
// COM port offer can be refused. Other verbs get no reply.
void DeviceServer::take_command(const Command& c) {
    switch (c.verb) {
    case WILL:
        if (c.option == OPT_COM_PORT && refuse_com_port)
            send_raw(negotiation(DONT, c.option));
        else
            send_raw(negotiation(DO, c.option));
        break;
    case DO:
        send_raw(negotiation(WILL, c.option));
        break;
    case SB:
        if (c.option == OPT_COM_PORT)
            take_com_port(c.payload);
        break;
    default:
        break;
    }
}

void DeviceServer::take_com_port(const QByteArray& p) {
    if (p.isEmpty())
        return;
    const unsigned char cmd = static_cast<unsigned char>(p[0]);
    const QByteArray value = p.mid(1);
    // The first value byte as 0 to 255, or -1 when the command came without a value, which
    // apply_line treats as nothing to set.
    const int v = value.isEmpty() ? -1 : static_cast<unsigned char>(value[0]);
    switch (cmd) {
    case ComPort::SET_BAUDRATE: {
        if (value.size() != 4)
            return;
        // The rate arrives as four bytes, high byte first: 00 00 25 80 is 0x2580, or 9600. The
        // answer is packed the same way.
        settings.baud = int(qFromBigEndian<quint32>(value.constData()));
        apply_line();
        // Only the reply changes with baud_answer; settings.baud and the line keep the rate the
        // client asked for.
        const quint32 confirmed = baud_answer ? quint32(baud_answer) : quint32(settings.baud);
        char be[4];
        qToBigEndian(confirmed, be);
        answer(cmd, QByteArray(be, 4));
        return;
    }
    case ComPort::SET_DATASIZE:
        settings.data_size = v;
        break;
    case ComPort::SET_PARITY:
        settings.parity = v;
        break;
    case ComPort::SET_STOPSIZE:
        settings.stop_size = v;
        break;
    case ComPort::SET_CONTROL:
        // Control values are only collected, in order and with repeats; apply_line does not act on
        // them.
        settings.controls << v;
        break;
    case ComPort::SET_LINESTATE_MASK:
        settings.linestate_mask = v;
        break;
    case ComPort::SET_MODEMSTATE_MASK:
        settings.modemstate_mask = v;
        break;
    case ComPort::PURGE_DATA:
        settings.purges << v;
        if (line_fd_ >= 0)
            tcflush(line_fd_, v == ComPort::PURGE_RECEIVE    ? TCIFLUSH
                              : v == ComPort::PURGE_TRANSMIT ? TCOFLUSH
                                                             : TCIOFLUSH);
        break;
    default:
        return;
    }
    apply_line();
    answer(cmd, value);
}

// The line behind the server follows the client's settings, as a device server's UART.
void DeviceServer::apply_line() {
    // Starts from the line's current attributes and changes just what the client has set. Fields
    // still at -1 leave their part alone, so the commands may come in any order.
    if (line_fd_ < 0)
        return;
    termios t{};
    if (tcgetattr(line_fd_, &t) != 0)
        return;
    static const struct {
        int baud;
        speed_t speed;
    } rates[] = {{1200, B1200},   {2400, B2400},   {4800, B4800},   {9600, B9600},
                 {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}};
    // A rate missing from the table matches nothing, and the line keeps its speed.
    for (const auto& r : rates)
        if (r.baud == settings.baud)
            cfsetspeed(&t, r.speed);
    if (settings.data_size == 7 || settings.data_size == 8) {
        t.c_cflag &= ~tcflag_t(CSIZE);
        t.c_cflag |= settings.data_size == 7 ? CS7 : CS8;
    }
    // Zero or less means no change. Above zero both parity flags are cleared first, so a value
    // other than odd or even ends with parity off.
    if (settings.parity > 0) {
        t.c_cflag &= ~tcflag_t(PARENB | PARODD);
        if (settings.parity == ComPort::PARITY_ODD)
            t.c_cflag |= PARENB | PARODD;
        else if (settings.parity == ComPort::PARITY_EVEN)
            t.c_cflag |= PARENB;
    }
    if (settings.stop_size > 0) {
        t.c_cflag &= ~tcflag_t(CSTOPB);
        if (settings.stop_size == ComPort::STOP_2)
            t.c_cflag |= CSTOPB;
    }
    tcsetattr(line_fd_, TCSANOW, &t);
    // Read back because tcsetattr reports success even if it could carry out only some of the
    // changes.
    termios now{};
    if (tcgetattr(line_fd_, &now) == 0) {
        line_speed = unsigned(cfgetospeed(&now));
        line_cflag = unsigned(now.c_cflag);
    }
}

bool DeviceServer::wait_for(const std::function<bool()>& done, int timeout_ms) {
    QElapsedTimer t;
    t.start();
    // The condition is tested before the clock, so it is checked at least once even with a timeout
    // of 0. Each round runs the event loop for about 10 ms, which lets sockets and notifiers
    // deliver.
    while (!done()) {
        if (t.elapsed() >= timeout_ms)
            return false;
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

SilentListener::SilentListener() {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // Binding with port 0 lets the system choose; getsockname then writes the chosen port into the
    // address that the connects below use. On failure port_ stays 0 and ok() is false.
    if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 ||
        ::listen(listen_fd_, 0) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return;
    // Fill the queue: once a connection attempt stays unanswered, so will the next.
    for (int i = 0; i < 16; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        // Kept open until the destructor, since closing these sockets could free places in the
        // queue.
        clients_.push_back(fd);
        const int r = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        if (r == 0)
            continue;
        pollfd p{fd, POLLOUT, 0};
        // A poll result of 0 means the attempt was still pending after 200 ms, so the queue is
        // full. Only then is the port published. errno is tested first because poll may change it.
        if (errno == EINPROGRESS && ::poll(&p, 1, 200) == 0) {
            port_ = ntohs(a.sin_port);
            return;
        }
    }
}

SilentListener::~SilentListener() {
    for (int fd : clients_)
        ::close(fd);
    if (listen_fd_ >= 0)
        ::close(listen_fd_);
}
