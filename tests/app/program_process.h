#pragma once

// What the tests that run the built program beside the machine simulator share: the
// program's environment and the simulator's command pipe.

#include <QFile>
#include <QProcessEnvironment>
#include <QString>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

// No display (an X11 platform asked for and no DISPLAY: anything that needed a screen would
// fail) and no session bus.
inline QProcessEnvironment program_environment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("ASAN_OPTIONS", "detect_leaks=0");
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    return env;
}

// Sends `commands` to the simulator's command pipe.
inline bool tell_machine(const QString& fifo, const QByteArray& commands) {
    // The simulator reads the pipe once it is ready: until then there is no reader.
    int fd = -1;
    (void)QTest::qWaitFor(
        [&] {
            fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            return fd >= 0;
        },
        10000);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, commands.constData(), size_t(commands.size())) == commands.size();
    ::close(fd);
    return ok;
}
