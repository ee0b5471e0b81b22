#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QTcpServer>

#include <httplib.h>
#include <string>

// What the tests use to reach the program from outside, as other programs do: a free TCP
// port for its remote page, one HTTP request, and a session bus of the test's own.

// A port nothing listens on just now.
inline int free_port() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// One GET on the local host, answered within 30 s: the body, or "(no answer)".
inline QString http_get(int port, const std::string& target) {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(30);
    if (auto r = c.Get(target))
        return QString::fromLatin1(r->body.data(), qsizetype(r->body.size()));
    return QStringLiteral("(no answer)");
}

// A session bus of the test's own (a dbus-daemon it starts and stops): the program's
// service name is free on it, whatever else runs on the machine's bus.
class PrivateBus {
public:
    PrivateBus() {
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"),
                       QStringLiteral("--print-address=1")});
        if (daemon_.waitForReadyRead(10000))
            address_ = QString::fromLocal8Bit(daemon_.readLine()).trimmed();
    }
    ~PrivateBus() {
        QDBusConnection::disconnectFromBus(kName);
        daemon_.kill();
        daemon_.waitForFinished(5000);
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Empty when the daemon did not start.
    const QString& address() const { return address_; }
    QDBusConnection connection() const { return QDBusConnection::connectToBus(address_, kName); }

private:
    static inline const QString kName = QStringLiteral("private-test-bus");
    QProcess daemon_;
    QString address_;
};
