/*
 * Stands in for a serial driver's write and ioctl calls. Written bytes join a queue, which drains
 * to the descriptor while CTS is high and no hold is set. Writes and hold changes end in the same
 * check, so bytes leave in the order they came.
 */
#include "support/held_uart.h"

#include <cerrno>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

PosixDriverIo HeldUart::io() {
    PosixDriverIo io;
    io.write = [this](int fd, const char* data, size_t size) -> ssize_t {
        fd_ = fd;
        taken_ += qint64(size);
        queue_.append(data, qsizetype(size));
        if (!holding())
            release();
        // The whole write counts as accepted even while held; the backlog shows only through
        // TIOCOUTQ.
        return ssize_t(size);
    };
    io.ioctl = [this](int fd, unsigned long request, void* arg) -> int {
        switch (request) {
        case TIOCMGET:
            *static_cast<int*>(arg) = (cts_ ? TIOCM_CTS : 0) | TIOCM_DSR | TIOCM_CD;
            return 0;
        case TIOCMBIS:
        case TIOCMBIC:
            return 0;
        case TIOCOUTQ:
            *static_cast<int*>(arg) = int(queue_.size());
            return 0;
        case TIOCGICOUNT:
            *static_cast<serial_icounter_struct*>(arg) = serial_icounter_struct{};
            return 0;
        default:
            return ::ioctl(fd, request, arg);
        }
    };
    return io;
}

void HeldUart::set_cts(bool on) {
    cts_ = on;
    if (!holding())
        release();
}

void HeldUart::set_held(bool held) {
    held_ = held;
    if (!holding())
        release();
}

void HeldUart::release() {
    while (!queue_.isEmpty() && fd_ >= 0) {
        const ssize_t n = ::write(fd_, queue_.constData(), size_t(queue_.size()));
        if (n < 0 && errno == EINTR)
            continue;
        // A full line (EAGAIN) keeps the rest queued until the next write or setter call that
        // finds no hold.
        if (n <= 0)
            return;
        queue_.remove(0, qsizetype(n));
    }
}
