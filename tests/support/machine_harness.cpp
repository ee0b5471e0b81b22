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
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

bool MachineHarness::start(const QStringList& args) {
    process_.start(QStringLiteral(VARNEL_MACHINE), args);
    if (!process_.waitForStarted(10000))
        return false;
    QElapsedTimer timer;
    timer.start();
    while (!process_.canReadLine() && timer.elapsed() < 10000 &&
           process_.state() == QProcess::Running)
        process_.waitForReadyRead(100);
    if (!process_.canReadLine())
        return false;
    const QString first = QString::fromLocal8Bit(process_.readLine()).trimmed();
    out_ += first + '\n';
    const qsizetype blank = first.indexOf(' ');
    if (first.left(blank) != QLatin1String("PTY") && first.left(blank) != QLatin1String("DEVICE"))
        return false;
    path_ = first.mid(blank + 1);
    return true;
}

bool MachineHarness::open_line() {
    close_line();
    fd_ = ::open(path_.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0)
        return false;
    termios t{};
    tcgetattr(fd_, &t);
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
    return read_until([count](const QByteArray& got) { return got.size() >= count; }, timeout_ms);
}

QByteArray MachineHarness::read_for(int ms) {
    return read_until([](const QByteArray&) { return false; }, ms);
}

bool MachineHarness::wait_for_exit(int timeout_ms) {
    const bool ended =
        process_.state() == QProcess::NotRunning || process_.waitForFinished(timeout_ms);
    out_ += QString::fromLocal8Bit(process_.readAllStandardOutput());
    err_ += QString::fromLocal8Bit(process_.readAllStandardError());
    return ended;
}

bool MachineHarness::pause(bool paused) {
    const qint64 pid = process_.processId();
    return pid > 0 && ::kill(pid_t(pid), paused ? SIGSTOP : SIGCONT) == 0;
}

bool MachineHarness::running() const {
    return process_.state() == QProcess::Running;
}

QMap<QString, QString> MachineHarness::summary(const QString& tag) const {
    QMap<QString, QString> fields;
    for (const QString& line : out_.split('\n')) {
        QStringList words = line.split(' ', Qt::SkipEmptyParts);
        if (words.isEmpty() || words.takeFirst() != tag)
            continue;
        for (const QString& word : words) {
            const qsizetype eq = word.indexOf('=');
            if (eq > 0)
                fields.insert(word.left(eq), word.mid(eq + 1));
        }
    }
    return fields;
}

QByteArray MachineHarness::read_file(const QString& name) const {
    QFile file(temp_file(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool MachineHarness::write_file(const QString& name, const QByteArray& data) const {
    QFile file(temp_file(name));
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}
