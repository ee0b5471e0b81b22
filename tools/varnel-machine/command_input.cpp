/*
 * Turns bytes from standard input or a named pipe into trimmed command lines for a poll loop. In
 * each round the caller lets add_poll_fds list the descriptor, polls, and passes the same vector
 * to service. Partial lines wait in pending_ between rounds. Once input ends, the descriptor is no
 * longer listed.
 */
#include "command_input.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A line longer than this is no command: it is dropped rather than held without end.
constexpr qsizetype kMaxLine = 4096;

} // namespace

CommandInput::~CommandInput() {
    // Only the pipe is owned; standard input belongs to the process and stays open.
    if (owned_ && fd_ >= 0)
        ::close(fd_);
}

std::unique_ptr<CommandInput> CommandInput::standard_input() {
    std::unique_ptr<CommandInput> input(new CommandInput);
    input->fd_ = STDIN_FILENO;
    return input;
}

std::unique_ptr<CommandInput> CommandInput::named_pipe(const QString& path, QString& error) {
    const QByteArray name = QFile::encodeName(path);
    QDir().mkpath(QFileInfo(path).absolutePath());
    struct stat st {};
    if (::stat(name.constData(), &st) != 0) {
        // Only a missing path leads to mkfifo; any other stat failure is reported, with errno
        // still from the call that failed. Mode 0600 limits the pipe to its owner.
        if (errno != ENOENT || ::mkfifo(name.constData(), 0600) != 0) {
            error = QStringLiteral("cannot create the command pipe %1: %2")
                        .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
            return nullptr;
        }
    } else if (!S_ISFIFO(st.st_mode)) {
        error = QStringLiteral("%1 exists and is not a named pipe: remove it, or name another "
                               "path with --commands")
                    .arg(path);
        return nullptr;
    }
    std::unique_ptr<CommandInput> input(new CommandInput);
    input->fd_ = ::open(name.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (input->fd_ < 0) {
        error = QStringLiteral("cannot open the command pipe %1: %2")
                    .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return nullptr;
    }
    input->owned_ = true;
    return input;
}

void CommandInput::add_poll_fds(std::vector<pollfd>& fds) const {
    // At its end, standard input would report ready in every poll and keep the loop spinning.
    if (!ended_)
        fds.push_back({fd_, POLLIN, 0});
}

QList<QByteArray> CommandInput::service(const std::vector<pollfd>& fds) {
    QList<QByteArray> lines;
    for (const pollfd& p : fds) {
        // The vector may hold other descriptors of the loop. Hang-up and error count too, because
        // the read is what reveals the end.
        if (p.fd != fd_ || !(p.revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        // One read per wake-up: standard input is left blocking (it may be a terminal that
        // other programs share), and poll said that this one read will not wait.
        char buffer[1024];
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0) {
            ended_ = true;
            // A last command without a line end is still delivered.
            if (!pending_.trimmed().isEmpty())
                lines << pending_.trimmed();
            pending_.clear();
            continue;
        }
        pending_.append(buffer, n);
    }
    qsizetype eol;
    // With "get O1000\nsta" pending, "get O1000" is returned and "sta" waits for the rest.
    while ((eol = pending_.indexOf('\n')) >= 0) {
        const QByteArray line = pending_.left(eol).trimmed();
        pending_.remove(0, eol + 1);
        if (!line.isEmpty())
            lines << line;
    }
    // Checked after complete lines are taken out, so only an unfinished line counts towards the
    // limit.
    if (pending_.size() > kMaxLine)
        pending_.clear();
    return lines;
}
