// Cost of an open serial port that waits for a machine, and of a paced send.
//
// serial_idle_cpu: CPU time of the whole process over 10 s with a port open and nothing
// arriving, as % of one core. A pseudo-terminal has no modem lines, so the modem-line
// watch runs beside it on a stand-in that blocks the way TIOCMIWAIT does. Set
// VARNEL_BENCH_PORT to a real serial device to measure that one instead.
//
// serial_paced_line_use: how full a paced write keeps the line (bytes x character time
// / elapsed time) at 9600 baud; serial_paced_send_cpu: CPU used meanwhile.

#include "serial/modem_line_watch.h"
#include "serial/posix_serial_device.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

double cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

int open_pty_master(QString* slave) {
    const int fd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 || grantpt(fd) != 0 || unlockpt(fd) != 0)
        return -1;
    *slave = QString::fromLocal8Bit(ptsname(fd));
    return fd;
}

void drain(int fd) {
    char buf[4096];
    while (::read(fd, buf, sizeof buf) > 0) {
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);

    QString path = qEnvironmentVariable("VARNEL_BENCH_PORT");
    int master = -1;
    if (path.isEmpty())
        master = open_pty_master(&path);
    if (path.isEmpty()) {
        std::fprintf(stderr, "no pseudo-terminal\n");
        return 1;
    }

    PosixSerialDevice port;
    port.set_device_path(path);
    port.set_baud_rate(9600);
    if (!port.open()) {
        std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(path),
                     qPrintable(port.error_text()));
        return 1;
    }

    // The modem-line watch, waiting in a blocking call as it does on a real port.
    int lines[2] = {-1, -1};
    ModemLineWatch watch;
    if (master >= 0 && pipe2(lines, O_CLOEXEC) == 0) {
        watch.set_io({[](int fd) {
                          char c;
                          return ::read(fd, &c, 1) == 1 ? 0 : -1;
                      },
                      [](int, int* bits) {
                          *bits = 0;
                          return 0;
                      }});
        watch.start(lines[0], 0);
    }

    // Idle: the event loop waits for the port for 10 s.
    const double idle_cpu_start = cpu_seconds();
    QElapsedTimer wall;
    wall.start();
    QTimer::singleShot(10000, &app, &QCoreApplication::quit);
    app.exec();
    const double idle_cpu = cpu_seconds() - idle_cpu_start;
    const double idle_wall = double(wall.nsecsElapsed()) / 1e9;
    std::printf("serial_idle_cpu: %.3f %%\n", 100.0 * idle_cpu / idle_wall);
    std::fflush(stdout);
    watch.stop();

    // A paced send: 960 characters, one second of line at 9600 8N1.
    if (master >= 0) {
        const QByteArray program = QByteArray("N10 G01 X1.0 Y2.0 F100\r\n").repeated(40);
        QTimer reader;
        QObject::connect(&reader, &QTimer::timeout, [master] { drain(master); });
        reader.start(20);
        const double send_cpu_start = cpu_seconds();
        wall.restart();
        const qint64 written = port.write(program);
        const double send_wall = double(wall.nsecsElapsed()) / 1e9;
        const double send_cpu = cpu_seconds() - send_cpu_start;
        // The write returns as its last two characters go onto the wire.
        const double line_time = double(written - 2) * 10.0 / 9600.0;
        std::printf("serial_paced_line_use: %.1f %%\n", 100.0 * line_time / send_wall);
        std::printf("serial_paced_send_cpu: %.2f %%\n", 100.0 * send_cpu / send_wall);
    }

    port.close();
    if (lines[0] >= 0) {
        ::close(lines[0]);
        ::close(lines[1]);
    }
    if (master >= 0)
        ::close(master);
    return 0;
}
