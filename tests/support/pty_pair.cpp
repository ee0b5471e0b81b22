/*
 * Moves bytes through the master side of a pseudo-terminal opened non-blocking, so waiting is done
 * with poll() and bounded by a timer. A failed setup leaves master_ at -1, which ok() reports;
 * check that before sending or taking. The timed take() repeats the plain one until enough bytes
 * have come or the time is up.
 */
#include "support/pty_pair.h"

#include <QElapsedTimer>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

PtyPair::PtyPair() {
    const int fd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    if (grantpt(fd) != 0 || unlockpt(fd) != 0) {
        ::close(fd);
        return;
    }
    master_ = fd;
    slave_path_ = QString::fromLocal8Bit(ptsname(fd));
}

PtyPair::~PtyPair() {
    hang_up();
}

bool PtyPair::send(const QByteArray& bytes) {
    qsizetype done = 0;
    QElapsedTimer t;
    t.start();
    while (done < bytes.size() && t.elapsed() < 10000) {
        const ssize_t n = ::write(master_, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        // The terminal's buffer is full: wait up to 100 ms for room, then let the loop check the
        // 10 s limit again.
        if (n < 0 && errno == EAGAIN) {
            pollfd p{master_, POLLOUT, 0};
            poll(&p, 1, 100);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return false;
    }
    return done == bytes.size();
}

QByteArray PtyPair::take() {
    QByteArray out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    return out;
}

QByteArray PtyPair::take(int count, int timeout_ms) {
    QByteArray out;
    QElapsedTimer t;
    t.start();
    while (out.size() < count && t.elapsed() < timeout_ms) {
        pollfd p{master_, POLLIN, 0};
        poll(&p, 1, 50);
        // Drains all that is waiting, so the result can be longer than count.
        out.append(take());
    }
    return out;
}

void PtyPair::hang_up() {
    if (master_ >= 0)
        ::close(master_);
    master_ = -1;
}
