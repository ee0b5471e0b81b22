// The program without windows, run as a shop would run it on a computer with no screen:
// the real program as a child process, a simulated machine on a pseudo-terminal, status
// lines read from its standard output, and a SIGTERM to stop it.
#include "support/machine_harness.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

const QByteArray kProgram = "%\nO1000 (TEST)\nN10 G01 X1.5 Y-2.\nN20 M30\n%\n";

bool write_file(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray read_file(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Starts the program with no display at all: an X11 platform asked for and no DISPLAY, so
// anything that needed a screen would fail.
void start_headless(QProcess& p, const QString& data, const QStringList& more = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("ASAN_OPTIONS", "detect_leaks=0");
    // No session bus, as for a service started at boot: the program runs all the same, and
    // it leaves the automation name to the tests of the automation that share this bus.
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/varnel-test-bus");
    p.setProcessEnvironment(env);
    p.start(VARNEL_PROGRAM, QStringList{"--headless", "--data", data} + more);
}

// What the program printed so far, kept (a read takes it out of the process).
struct Printed {
    QString out;
    QString err;
    void collect(QProcess& p) {
        out += QString::fromLocal8Bit(p.readAllStandardOutput());
        err += QString::fromLocal8Bit(p.readAllStandardError());
    }
};

bool stop_in_order(QProcess& p) {
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    return p.waitForFinished(15000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

class TestHeadless : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void answers_a_request_and_closes_in_order_on_sigterm() {
        QTemporaryDir dir;
        const QString data = dir.path() + "/";
        QVERIFY(QDir().mkpath(data + "progs"));
        QVERIFY(write_file(data + "progs/part1.nc", kProgram));
        MachineHarness machine;
        QVERIFY(
            machine.start({"request", "--request", "(G* PART1)", "--baud", "115200", "--data-bits",
                           "8", "--parity", "N", "--stop-bits", "1", "--eob", "lf", "--xon-delay",
                           "300", "--out", machine.temp_file("got.nc"), "--timeout", "30000"}));
        QVERIFY(
            write_file(data + "DNC.ini",
                       "[Varnel]\r\nLastMachine=\r\n[OTHER]\r\nCommPort=1\r\n[SIM]\r\nCommDevice=" +
                           machine.line_path().toUtf8() +
                           "\r\nCommBaudRate=115200\r\nCommDataBits=8\r\nCommParity=N\r\n"
                           "CommStopBits=1\r\nEOB=2\r\nPunchType=1\r\nAutoServe=1\r\n"
                           "DefaultExt=.NC\r\nDefaultDir=" +
                           data.toUtf8() + "progs/\r\n"));
        // The first machine is OTHER; the one of interest is chosen the way the user of a
        // screenless server does, on the command line.
        QProcess varnel;
        start_headless(varnel, data, {"<SIM>"});
        QVERIFY(varnel.waitForStarted(10000));

        const bool answered = QTest::qWaitFor([&] { return !machine.running(); }, 30000);
        machine.wait_for_exit(100);
        Printed printed;
        printed.collect(varnel);
        QVERIFY2(answered, qPrintable(machine.stderr_text() + machine.stdout_text() + printed.out));
        QCOMPARE(machine.read_file("got.nc"), kProgram);

        QVERIFY(stop_in_order(varnel));
        printed.collect(varnel);
        const QString& out = printed.out;
        // Every status line is time-stamped, one message a line.
        static const QRegularExpression stamped(
            R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} Waiting for Server Command$)",
            QRegularExpression::MultilineOption);
        QVERIFY2(stamped.match(out).hasMatch(), qPrintable(out));
        QVERIFY2(out.contains("Sending") || out.contains("Finished Sending"), qPrintable(out));
        QVERIFY2(out.contains("Closing"), qPrintable(out));
        QVERIFY2(out.contains("Automation is not available"), qPrintable(out));
        QVERIFY2(read_file(data + "DNC.ini").contains("LastMachine=SIM"),
                 read_file(data + "DNC.ini").constData());
    }

    // A message that would open a box goes to standard error and blocks nothing: the
    // program goes on and still stops in order.
    void messages_go_to_standard_error_without_blocking() {
        QTemporaryDir dir; // no DNC.ini
        QProcess varnel;
        start_headless(varnel, dir.path());
        QVERIFY(varnel.waitForStarted(10000));
        Printed printed;
        const bool told = QTest::qWaitFor(
            [&] {
                printed.collect(varnel);
                return printed.err.contains("Can't Find INI file");
            },
            15000);
        QVERIFY(stop_in_order(varnel));
        QVERIFY2(told, qPrintable(printed.err));
    }
};

QTEST_GUILESS_MAIN(TestHeadless)
#include "test_headless.moc"
