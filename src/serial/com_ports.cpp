#include "serial/com_ports.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

QString read_line(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readLine()).trimmed();
}

// The device's own name for itself: the USB product string when a USB device sits
// above the tty in the sysfs tree, else the name of its driver.
QString sysfs_description(const QString& sys_dir, const QString& tty) {
    const QString device =
        sys_dir + QStringLiteral("/class/tty/") + tty + QStringLiteral("/device");
    if (!QFileInfo::exists(device))
        return {};
    const QString root = QFileInfo(sys_dir).canonicalFilePath();
    QString dir = QFileInfo(device).canonicalFilePath();
    while (!dir.isEmpty() && dir != root && dir.startsWith(root)) {
        const QString product = read_line(dir + QStringLiteral("/product"));
        if (!product.isEmpty())
            return product;
        dir = QFileInfo(dir).path();
    }
    const QFileInfo driver(device + QStringLiteral("/driver"));
    return driver.exists() ? QFileInfo(driver.canonicalFilePath()).fileName() : QString();
}

// The standard ports are all registered whether or not a UART sits behind them; sysfs
// gives those without one type 0.
bool has_uart(const QString& sys_dir, const QString& tty) {
    const QString type =
        read_line(sys_dir + QStringLiteral("/class/tty/") + tty + QStringLiteral("/type"));
    return type.isEmpty() || type != QLatin1String("0");
}

// Free means it opens and nobody holds its lock, the way the port itself is opened.
bool is_free(const QString& path) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

// The names in `dir` that are `prefix` and a number, by number.
QStringList numbered(const QString& dir, const QString& prefix) {
    const QRegularExpression pattern(QStringLiteral("^") + prefix + QStringLiteral("(\\d+)$"));
    QStringList names;
    for (const QString& name :
         QDir(dir).entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
        if (pattern.match(name).hasMatch())
            names.append(name);
    std::sort(names.begin(), names.end(), [&](const QString& a, const QString& b) {
        return a.mid(prefix.size()).toInt() < b.mid(prefix.size()).toInt();
    });
    return names;
}

} // namespace

std::vector<ComPort> get_com_ports(const QString& dev_dir, const QString& sys_dir) {
    std::vector<ComPort> ports;
    auto add = [&](const QString& path, const QString& tty) {
        ComPort port{path, QString()};
        if (is_free(path))
            port.description = sysfs_description(sys_dir, tty);
        ports.push_back(port);
    };

    const QDir by_id(dev_dir + QStringLiteral("/serial/by-id"));
    for (const QFileInfo& link :
         by_id.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString target = link.canonicalFilePath();
        if (!target.isEmpty())
            add(link.absoluteFilePath(), QFileInfo(target).fileName());
    }
    for (const QString& tty : numbered(dev_dir, QStringLiteral("ttyS")))
        if (has_uart(sys_dir, tty))
            add(dev_dir + QLatin1Char('/') + tty, tty);
    for (const QString& prefix : {QStringLiteral("ttyUSB"), QStringLiteral("ttyACM")})
        for (const QString& tty : numbered(dev_dir, prefix))
            add(dev_dir + QLatin1Char('/') + tty, tty);
    return ports;
}
