/*
 * Plays the far end of the simulator's line with non-blocking POSIX calls, while the process
 * itself is left to the machine object. A line must be opened before bytes are written or read.
 * The read helpers share one loop and differ only in the test that ends it, so time limits and
 * line errors are handled in one place.
 */
#include "support/machine_harness.h"

#include <csignal>

#include <QElapsedTimer>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

MachineHarness::MachineHarness() = default;

MachineHarness::~MachineHarness() {
    close_line();
}

bool MachineHarness::open_line(const QString& path) {
    close_line();
    fd_ = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0)
        return false;
    termios t{};
    tcgetattr(fd_, &t);
    // Raw mode turns off echo and CR/LF translation, and lets XON and XOFF through as data bytes.
    cfmakeraw(&t);
    return tcsetattr(fd_, TCSANOW, &t) == 0;
}

void MachineHarness::close_line() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool MachineHarness::write(const QByteArray& bytes) {
    qsizetype done = 0;
    QElapsedTimer timer;
    timer.start();
    while (done < bytes.size() && timer.elapsed() < 10000) {
        const ssize_t n = ::write(fd_, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        } else {
            // The line is full: wait at most 100 ms for room, then check the overall 10 s limit
            // again.
            pollfd p{fd_, POLLOUT, 0};
            ::poll(&p, 1, 100);
        }
    }
    return done == bytes.size();
}

QByteArray MachineHarness::read_until(const std::function<bool(const QByteArray&)>& done,
                                      int timeout_ms) {
    QByteArray got;
    QElapsedTimer timer;
    timer.start();
    while (!done(got)) {
        // The limit covers the whole call, not each read: with 500 ms allowed and 200 spent, poll
        // waits at most 300.
        const qint64 left = timeout_ms - timer.elapsed();
        if (left <= 0)
            break;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, int(left)) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n > 0)
            got.append(buffer, n);
        else if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            break;
    }
    return got;
}

QByteArray MachineHarness::read_until_byte(char byte, int timeout_ms) {
    return read_until([byte](const QByteArray& got) { return got.contains(byte); }, timeout_ms);
}

QByteArray MachineHarness::read_count(int count, int timeout_ms) {
    // May return more than count, since one read takes up to 4096 bytes and the surplus is not
    // kept for the next call.
    return read_until([count](const QByteArray& got) { return got.size() >= count; }, timeout_ms);
}

QByteArray MachineHarness::read_for(int ms) {
    return read_until([](const QByteArray&) { return false; }, ms);
}

bool MachineHarness::pause(bool paused) {
    const qint64 pid = machine_.pid();
    // Pid 0 would signal the test's own process group, so it is refused.
    return pid > 0 && ::kill(pid_t(pid), paused ? SIGSTOP : SIGCONT) == 0;
}

QByteArray MachineHarness::read_file(const QString& name) const {
    QFile file(temp_file(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool MachineHarness::write_file(const QString& name, const QByteArray& data) const {
    QFile file(temp_file(name));
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}
