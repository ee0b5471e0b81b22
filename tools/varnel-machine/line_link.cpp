/*
 * Publishes a line under a fixed name as a symbolic link, guarded by a lock file beside it. create
 * takes the lock before it looks at or replaces the link, and the object holds both until its
 * destructor removes them from use.
 */
#include "line_link.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString os_error() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

QString link_target(const QByteArray& path) {
    char buffer[4096];
    // readlink adds no terminating zero, so the length is passed on. Failure gives an empty
    // string.
    const ssize_t n = ::readlink(path.constData(), buffer, sizeof buffer - 1);
    return n > 0 ? QString::fromLocal8Bit(buffer, n) : QString();
}

} // namespace

LineLink::~LineLink() {
    const QByteArray name = QFile::encodeName(path_);
    // Removes the link only if it still points to this object's target, and does so before the
    // lock is released, so a successor's new link is not deleted.
    if (!path_.isEmpty() && link_target(name) == target_)
        ::unlink(name.constData());
    if (lock_fd_ >= 0)
        ::close(lock_fd_); // releases the lock
}

std::unique_ptr<LineLink> LineLink::create(const QString& path, const QString& target,
                                           QString& error) {
    std::unique_ptr<LineLink> link(new LineLink);
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        error = QStringLiteral("cannot create the folder %1").arg(folder);
        return nullptr;
    }
    const QByteArray lock_name = QFile::encodeName(path + QStringLiteral(".lock"));
    link->lock_fd_ = ::open(lock_name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (link->lock_fd_ < 0) {
        error = QStringLiteral("cannot open %1: %2").arg(QFile::decodeName(lock_name), os_error());
        return nullptr;
    }
    // LOCK_NB makes a second simulator fail at once instead of waiting. The kernel drops the lock
    // when the process dies, so a leftover lock file blocks nobody.
    if (::flock(link->lock_fd_, LOCK_EX | LOCK_NB) != 0) {
        error = errno == EWOULDBLOCK ? QStringLiteral("another simulator is serving %1").arg(path)
                                     : QStringLiteral("cannot lock %1: %2")
                                           .arg(QFile::decodeName(lock_name), os_error());
        return nullptr;
    }
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    // lstat looks at the link itself, so a stale link passes even if its target is gone, while a
    // real file or folder is refused.
    if (::lstat(name.constData(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        error = QStringLiteral("%1 exists and is not a link: remove it, or name another path "
                               "with --link")
                    .arg(path);
        return nullptr;
    }
    // A new link under a temporary name renamed over the old one: a peer never finds the
    // name missing or half made.
    const QByteArray temporary = name + ".new" + QByteArray::number(::getpid());
    ::unlink(temporary.constData());
    if (::symlink(QFile::encodeName(target).constData(), temporary.constData()) != 0 ||
        ::rename(temporary.constData(), name.constData()) != 0) {
        // The message is built before the clean-up, since unlink could overwrite errno.
        error = QStringLiteral("cannot link %1 to %2: %3").arg(path, target, os_error());
        ::unlink(temporary.constData());
        return nullptr;
    }
    // Set only on success: after a failed create the path is empty and the destructor leaves the
    // existing name alone.
    link->path_ = path;
    link->target_ = target;
    return link;
}
