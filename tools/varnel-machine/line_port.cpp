#include "line_port.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

QString os_error(const QString& what) {
    return QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(errno)));
}

speed_t speed_constant(int baud) {
    switch (baud) {
    case 50:
        return B50;
    case 75:
        return B75;
    case 110:
        return B110;
    case 134:
        return B134;
    case 150:
        return B150;
    case 200:
        return B200;
    case 300:
        return B300;
    case 600:
        return B600;
    case 1200:
        return B1200;
    case 1800:
        return B1800;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    case 230400:
        return B230400;
    case 460800:
        return B460800;
    case 921600:
        return B921600;
    default:
        return 0;
    }
}

// Raw mode: no echo, no line editing, no translation of CR or LF, no signals, every byte
// delivered as it comes. The character format matters only on a real device.
bool make_raw(int fd, const LineFormat* format) {
    termios t{};
    if (tcgetattr(fd, &t) != 0)
        return false;
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD; // no modem lines: a missing carrier must not hang up
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (format) {
        t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB);
        t.c_cflag |= format->data_bits == 7 ? CS7 : CS8;
        if (format->parity != 'N')
            t.c_cflag |= PARENB | (format->parity == 'O' ? PARODD : 0);
        if (format->stop_bits == 2)
            t.c_cflag |= CSTOPB;
        if (const speed_t s = speed_constant(format->baud))
            cfsetspeed(&t, s);
    }
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

} // namespace

LinePort::~LinePort() {
    if (inotify_fd_ >= 0)
        ::close(inotify_fd_);
    if (fd_ >= 0)
        ::close(fd_);
}

std::unique_ptr<LinePort> LinePort::open_pty(const LineFormat& format, QString& error) {
    std::unique_ptr<LinePort> port(new LinePort);
    port->fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (port->fd_ < 0 || grantpt(port->fd_) != 0 || unlockpt(port->fd_) != 0) {
        error = os_error(QStringLiteral("cannot open a pseudo-terminal"));
        return nullptr;
    }
    char name[128];
    if (ptsname_r(port->fd_, name, sizeof name) != 0) {
        error = os_error(QStringLiteral("cannot name the pseudo-terminal"));
        return nullptr;
    }
    port->path_ = QString::fromLocal8Bit(name);
    port->inotify_fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (port->inotify_fd_ < 0 || inotify_add_watch(port->inotify_fd_, name, IN_OPEN) < 0) {
        error = os_error(QStringLiteral("cannot watch %1").arg(port->path_));
        return nullptr;
    }
    // Both sides raw. The slave keeps its settings between openings, so a peer that does
    // not set the terminal up itself still gets a clean 8-bit line without echo.
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0 || !make_raw(slave, &format) || !make_raw(port->fd_, nullptr)) {
        error = os_error(QStringLiteral("cannot set up %1").arg(port->path_));
        if (slave >= 0)
            ::close(slave);
        return nullptr;
    }
    ::close(slave);
    Events ignored;
    port->drain_inotify(ignored); // our own opening is no peer
    port->present_ = !port->master_hung_up();
    return port;
}

std::unique_ptr<LinePort> LinePort::open_device(const QString& path, const LineFormat& format,
                                                QString& error) {
    std::unique_ptr<LinePort> port(new LinePort);
    port->path_ = path;
    port->fd_ = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (port->fd_ < 0) {
        error = os_error(QStringLiteral("cannot open %1").arg(path));
        return nullptr;
    }
    if (!make_raw(port->fd_, &format)) {
        error = os_error(QStringLiteral("cannot set up %1 as a serial line").arg(path));
        return nullptr;
    }
    tcflush(port->fd_, TCIOFLUSH);
    return port;
}

bool LinePort::master_hung_up() const {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLHUP);
}

void LinePort::add_poll_fds(std::vector<pollfd>& fds, bool want_write) const {
    if (inotify_fd_ >= 0)
        fds.push_back({inotify_fd_, POLLIN, 0});
    if (present_)
        fds.push_back({fd_, short(POLLIN | (want_write ? POLLOUT : 0)), 0});
}

LinePort::Events LinePort::service(const std::vector<pollfd>& fds) {
    Events events;
    for (const pollfd& p : fds) {
        if (p.fd != fd_ || !p.revents)
            continue;
        events.writable = p.revents & POLLOUT;
        if (p.revents & (POLLIN | POLLHUP | POLLERR))
            read_all(events);
        if ((p.revents & POLLHUP) && present_) {
            present_ = false;
            events.closed = true;
        }
    }
    for (const pollfd& p : fds)
        if (p.fd == inotify_fd_ && (p.revents & POLLIN))
            drain_inotify(events);
    return events;
}

void LinePort::read_all(Events& events) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n > 0) {
            events.input.append(buffer, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return;
        // End of file, or EIO: the far end hung up (a pseudo-terminal's slave closed by
        // every process, or a device gone).
        if (n < 0 && errno != EIO)
            events.error = os_error(QStringLiteral("cannot read %1").arg(path_));
        if (present_) {
            present_ = false;
            events.closed = true;
        }
        return;
    }
}

void LinePort::drain_inotify(Events& events) {
    alignas(inotify_event) char buffer[4096];
    bool opened = false;
    for (;;) {
        const ssize_t n = ::read(inotify_fd_, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + i);
            opened = opened || (e->mask & IN_OPEN);
            i += ssize_t(sizeof(inotify_event)) + e->len;
        }
    }
    // The opening is complete before the event is queued; a peer that has already closed
    // again is no peer.
    if (opened && !master_hung_up()) {
        present_ = true;
        events.opened = true;
    }
}

void LinePort::wait_until_peer_has_read() const {
    // A hang-up of a pseudo-terminal throws away what its slave has not read yet, where a
    // real wire would still have delivered those bytes. So before the close, wait (a
    // little, never long) until the far end has taken what crossed the line. The slave's
    // input queue is shared by every opening of it, so our own look at it sees the peer's.
    const int slave = ::open(path_.toLocal8Bit().constData(),
                             O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave < 0)
        return;
    using Clock = std::chrono::steady_clock;
    const auto give_up = Clock::now() + std::chrono::milliseconds(500);
    // The kernel hands written bytes to the slave's queue from a worker, a moment after
    // the write; an empty queue counts once it has stayed empty for two looks.
    int empty_looks = 0;
    while (empty_looks < 2 && Clock::now() < give_up) {
        ::usleep(5000);
        int queued = 0;
        if (::ioctl(slave, FIONREAD, &queued) != 0)
            break;
        empty_looks = queued == 0 ? empty_looks + 1 : 0;
    }
    ::close(slave);
}

void LinePort::drop() {
    if (is_pty() && present_ && fd_ >= 0)
        wait_until_peer_has_read();
    if (inotify_fd_ >= 0)
        ::close(inotify_fd_);
    if (fd_ >= 0)
        ::close(fd_);
    inotify_fd_ = fd_ = -1;
    present_ = false;
}

long LinePort::write_some(const char* data, long size) {
    for (;;) {
        const ssize_t n = ::write(fd_, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        return long(n);
    }
}
