// The program without windows driven from outside as other programs drive it: the remote
// page over HTTP and the automation objects on a session bus of the test's own, with a
// simulated machine on a pseudo-terminal taking what is sent.
#include "support/machine_harness.h"
#include "support/outside_clients.h"
#include "support/test_files.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QByteArray kProgram = "%\nO1000 (TEST)\nN10 G01 X1.5 Y-2.\nN20 M30\n%\n";

const QByteArray kOther = "%\nO2000\nG00 X0\nM30\n%\n";

} // namespace

class TestHeadlessRemote : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The remote page sends a program of the machine's folder; the automation objects read
    // the station, load another program into it and close the program in order.
    void remote_page_and_automation_drive_the_station() {
        PrivateBus bus;
        QVERIFY2(!bus.address().isEmpty(), "dbus-daemon did not start");
        QTemporaryDir dir;
        const QString data = dir.path() + "/";
        QVERIFY(QDir().mkpath(data + "progs"));
        QVERIFY(write_file(data + "progs/PART1.NC", kProgram));
        QVERIFY(write_file(data + "progs/PART2.NC", kOther));
        MachineHarness machine;
        QVERIFY(machine.start({"receive", "--baud", "115200", "--data-bits", "8", "--parity", "N",
                               "--stop-bits", "1", "--eob", "lf", "--end", "percent", "--start-xon",
                               "--xon-delay", "1500", "--out",
                               machine.temp_file("got.nc"), "--timeout", "30000"}));
        const int port = free_port();
        QVERIFY(write_file(data + "DNC.ini",
                           "[Varnel]\r\nLastMachine=SIM\r\nUseInternetServer=1\r\nIPPort=" +
                               QByteArray::number(port) +
                               "\r\n[SIM]\r\nCommDevice=" + machine.line_path().toUtf8() +
                               "\r\nCommBaudRate=115200\r\nCommDataBits=8\r\nCommParity=N\r\n"
                               "CommStopBits=1\r\nEOB=2\r\nDefaultExt=.NC\r\nDefaultDir=" +
                               data.toUtf8() + "progs/\r\n"));

        QProcess varnel;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.insert("QT_QPA_PLATFORM", "xcb"); // anything that needed a screen would fail
        env.insert("ASAN_OPTIONS", "detect_leaks=0");
        env.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
        varnel.setProcessEnvironment(env);
        varnel.start(VARNEL_PROGRAM, {"--headless", "--data", data});
        QVERIFY(varnel.waitForStarted(10000));

        // The page: the machine's read folder is the folder shown, and a Send of one of its
        // programs reaches the machine byte for byte.
        QString page;
        QVERIFY(QTest::qWaitFor(
            [&] {
                page = http_get(port, "/?pagetype=web&command=STATUS&machine=SIM");
                return page.contains("PART1.NC");
            },
            20000));
        QVERIFY2(page.contains("PART2.NC"), qPrintable(page));
        page = http_get(port, "/?pagetype=web&command=Send&machine=SIM&filename=PART1");
        QVERIFY2(page.contains("File:PART1.NC"), qPrintable(page));
        // The machine stops reading at the second "%": the line end after it is not its.
        const bool received = QTest::qWaitFor([&] { return !machine.running(); }, 30000);
        QVERIFY2(received && machine.read_file("got.nc") == kProgram.chopped(1),
                 qPrintable(machine.read_file("got.nc") + machine.stdout_text() + machine.stderr_text() +
                            QString::fromLocal8Bit(varnel.readAllStandardOutput()) +
                            QString::fromLocal8Bit(varnel.readAllStandardError())));

        // The automation objects see the same station.
        QDBusConnection client = bus.connection();
        QVERIFY(client.isConnected());
        QVERIFY(QTest::qWaitFor(
            [&] { return client.interface()->isServiceRegistered("org.varnel.Varnel").value(); },
            10000));
        QDBusInterface varnelx("org.varnel.Varnel", "/Varnelx", "org.varnel.IVarnelx", client);
        QCOMPARE(varnelx.property("CurrentMachine").toString(), QString("SIM"));
        QCOMPARE(QDBusReply<int>(varnelx.call("GetNumberOfLines")).value(), 5);
        QVERIFY(varnelx.call("LoadFile", data + "progs/PART2.NC").type() !=
                QDBusMessage::ErrorMessage);
        QCOMPARE(QDBusReply<QString>(varnelx.call("GetLine", 2)).value(), QString("O2000"));
        const QDBusMessage missing = varnelx.call("LoadFile", data + "progs/NONE.NC");
        QCOMPARE(missing.type(), QDBusMessage::ErrorMessage);
        // The status line read over the bus follows the station's, however it changes.
        QVERIFY(varnelx.call("Note", QString("Tool 7 ready")).type() == QDBusMessage::ReplyMessage);
        QCOMPARE(varnelx.property("Status").toString(), QString("Tool 7 ready"));
        QVERIFY(varnelx.setProperty("DNCStatus", QString::fromUtf8("Spindle ✓")));
        QCOMPARE(varnelx.property("DNCStatus").toString(), QString::fromUtf8("Spindle ✓"));
        QCOMPARE(varnelx.property("Status").toString(), QString::fromUtf8("Spindle ?"));
        // The page shows what the automation loaded: the one station behind both.
        QVERIFY(http_get(port, "/?pagetype=web&command=STATUS&machine=SIM").contains("SIM"));

        // Close: the program ends in order, as on a termination signal.
        varnelx.call(QDBus::NoBlock, "Close");
        QVERIFY(varnel.waitForFinished(15000));
        QCOMPARE(varnel.exitStatus(), QProcess::NormalExit);
        QCOMPARE(varnel.exitCode(), 0);
        const QString out = QString::fromLocal8Bit(varnel.readAllStandardOutput());
        QVERIFY2(out.contains("Closing"), qPrintable(out));
        QVERIFY2(!out.contains("Automation is not available"), qPrintable(out));
        QVERIFY(read_file(data + "DNC.ini").contains("LastMachine=SIM"));
    }
};

QTEST_GUILESS_MAIN(TestHeadlessRemote)
#include "test_headless_remote.moc"
