// The program without windows as it runs beside the machines: started on a data folder
// whose machine waits under Auto Serve on a pseudo-terminal, with the remote page on.
//
// headless_start_to_waiting: from the start of the process to the status line
//   "Waiting for Server Command" on its standard output. Goal: at most 60 ms.
// headless_start_to_listening: from the start to the first accepted TCP connection on the
//   remote page's port (reported as not listening when nothing accepts within 15 s).
// headless_idle_cpu: CPU time of the process while it waits for a machine, as % of one core,
//   over VARNEL_BENCH_IDLE_S seconds (60 unless set). Goal: 0.000 %.
// headless_rss: its resident memory meanwhile. Goal: at most 20 MB.

#include "process_cpu.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

QByteArray process_rss(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return "?";
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed();
    return "?";
}

int free_port() {
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

bool start_varnel(QProcess& varnel, const QString& data, const QByteArray& ini_text,
                  QElapsedTimer& clock) {
    QFile ini(data + QStringLiteral("/DNC.ini"));
    if (!ini.open(QIODevice::WriteOnly) || ini.write(ini_text) != ini_text.size())
        return false;
    ini.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    varnel.setProcessEnvironment(env);
    clock.start();
    varnel.start(QStringLiteral(VARNEL_PROGRAM),
                 {QStringLiteral("--headless"), QStringLiteral("--data"), data});
    if (varnel.waitForStarted(10000))
        return true;
    std::fprintf(stderr, "cannot start %s\n", VARNEL_PROGRAM);
    return false;
}

bool stop(QProcess& varnel) {
    ::kill(static_cast<pid_t>(varnel.processId()), SIGTERM);
    return varnel.waitForFinished(10000) && varnel.exitCode() == 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int idle_seconds = qEnvironmentVariableIsSet("VARNEL_BENCH_IDLE_S")
                                 ? qEnvironmentVariableIntValue("VARNEL_BENCH_IDLE_S")
                                 : 60;

    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::fprintf(stderr, "no pseudo-terminal\n");
        return 1;
    }
    QTemporaryDir dir;
    const QByteArray machine =
        "[MILL1]\r\nCommDevice=" + QByteArray(ptsname(master)) +
        "\r\nCommBaudRate=9600\r\nAutoServe=1\r\nDefaultDir=" + dir.path().toUtf8() + "/\r\n";
    QElapsedTimer clock;

    // The remote page and Auto Serve exclude each other: one start with the remote page
    // for the time to listening, one with Auto Serve for the rest.
    const int port = free_port();
    {
        QProcess varnel;
        if (!start_varnel(varnel, dir.path(),
                          "[Varnel]\r\nUseInternetServer=1\r\nIPAddress=127.0.0.1\r\nIPPort=" +
                              QByteArray::number(port) + "\r\n" + machine,
                          clock))
            return 1;
        qint64 listening_ms = -1;
        while (clock.elapsed() < 15000 && listening_ms < 0) {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, quint16(port));
            if (s.waitForConnected(5))
                listening_ms = clock.elapsed();
            else
                QThread::msleep(2);
        }
        if (listening_ms >= 0)
            std::printf("headless_start_to_listening: %lld ms\n",
                        static_cast<long long>(listening_ms));
        else
            std::printf("headless_start_to_listening: not listening\n");
        std::fflush(stdout);
        stop(varnel);
    }

    QProcess varnel;
    if (!start_varnel(varnel, dir.path(), "[Varnel]\r\n" + machine, clock))
        return 1;
    QByteArray out;
    qint64 waiting_ms = -1;
    while (clock.elapsed() < 15000 && waiting_ms < 0) {
        varnel.waitForReadyRead(5);
        out += varnel.readAllStandardOutput();
        if (out.contains("Waiting for Server Command"))
            waiting_ms = clock.elapsed();
    }
    std::printf("headless_start_to_waiting: %lld ms (goal <= 60 ms)\n",
                static_cast<long long>(waiting_ms));
    std::fflush(stdout);

    const qint64 pid = varnel.processId();
    const double cpu_start = process_cpu_seconds(pid);
    QElapsedTimer wall;
    wall.start();
    QThread::sleep(static_cast<unsigned long>(idle_seconds));
    const double cpu = process_cpu_seconds(pid) - cpu_start;
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    std::printf("headless_idle_cpu: %.3f %% (over %.0f s; goal 0.000 %%)\n", 100.0 * cpu / seconds,
                seconds);
    std::printf("headless_rss: %s (goal <= 20480 kB)\n", process_rss(pid).constData());

    const bool stopped = stop(varnel);
    ::close(master);
    return stopped ? 0 : 1;
}
