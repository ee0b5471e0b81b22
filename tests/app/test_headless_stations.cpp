// One program without windows serving several machines at once, each on a station of its
// own: the controls ask for their programs at the same time, a machine whose port is not
// there keeps its fault to itself, the remote page reaches each served machine by name, and
// each has its own object on a session bus of the test's own.
#include "support/machine_harness.h"
#include "support/outside_clients.h"
#include "support/pty_pair.h"
#include "support/test_files.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {

QByteArray program(int number) {
    QByteArray p = "%\nO" + QByteArray::number(number) + " (PART)\n";
    for (int i = 1; i <= 200; ++i)
        p += "N" + QByteArray::number(i * 5) + " G01 X" + QByteArray::number(i) + ". F" +
             QByteArray::number(100 + number) + "\n";
    return p + "M30\n%\n";
}

QByteArray machine_section(const QByteArray& name, const QString& device, const QString& progs,
                           const QByteArray& more = {}) {
    return "[" + name + "]\r\nCommDevice=" + device.toUtf8() +
           "\r\nCommBaudRate=115200\r\nCommDataBits=8\r\nCommParity=N\r\nCommStopBits=1\r\n"
           "EOB=2\r\nPunchType=1\r\nDefaultExt=.NC\r\nDefaultDir=" +
           progs.toUtf8() + "\r\n" + more;
}

} // namespace

class TestHeadlessStations : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void serves_every_machine_at_once() {
        PrivateBus bus;
        QVERIFY2(!bus.address().isEmpty(), "dbus-daemon did not start");
        QTemporaryDir dir;
        const QString data = dir.path() + "/";
        const QString progs = data + "progs/";
        QVERIFY(QDir().mkpath(progs));
        QVERIFY(write_file(progs + "PART1.NC", program(1)));
        QVERIFY(write_file(progs + "PART2.NC", program(2)));

        // Two controls that ask at the same moment; LATHE is served from the file, MILL
        // from the command line; BROKEN is served but its port is not there; OTHER is not
        // served at all.
        MachineHarness mill;
        MachineHarness lathe;
        const QStringList line =
            kFastLine + QStringList{"--xon-delay", "300", "--timeout", "40000"};
        QVERIFY(mill.start(QStringList{"request", "--request", "(G* PART1)", "--request-delay",
                                       "2500", "--out", mill.temp_file("got.nc")} +
                           line));
        QVERIFY(lathe.start(QStringList{"request", "--request", "(G* PART2)", "--request-delay",
                                        "2500", "--out", lathe.temp_file("got.nc")} +
                            line));
        const int port = free_port();
        QVERIFY(write_file(
            data + "DNC.ini",
            "[Varnel]\r\nLastMachine=OTHER\r\nUseInternetServer=1\r\nIPPort=" +
                QByteArray::number(port) + "\r\n" + machine_section("OTHER", "/dev/null", progs) +
                machine_section("MILL", mill.line_path(), progs, "AutoServe=1\r\n") +
                machine_section("LATHE", lathe.line_path(), progs, "Serve=1\r\nAutoServe=1\r\n") +
                machine_section("BROKEN", data + "no-such-port", progs, "Serve=1\r\n")));

        QProcess varnel;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("ASAN_OPTIONS", "detect_leaks=0");
        env.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
        varnel.setProcessEnvironment(env);
        varnel.start(VARNEL_PROGRAM,
                     {"--headless", "--data", data, "--serve", "MILL", "--serve", "NOSUCH"});
        QVERIFY(varnel.waitForStarted(10000));
        QString out;
        QString err;
        const auto collect = [&] {
            out += QString::fromLocal8Bit(varnel.readAllStandardOutput());
            err += QString::fromLocal8Bit(varnel.readAllStandardError());
        };

        // Both controls get their programs, byte for byte, while BROKEN has no port.
        const bool answered =
            QTest::qWaitFor([&] { return !mill.running() && !lathe.running(); }, 40000);
        collect();
        QVERIFY2(answered, qPrintable(out + err + mill.stderr_text() + lathe.stderr_text()));
        QCOMPARE(mill.read_file("got.nc"), program(1));
        QCOMPARE(lathe.read_file("got.nc"), program(2));
        QVERIFY2(out.contains("[MILL] ") && out.contains("[LATHE] ") && out.contains("[BROKEN] "),
                 qPrintable(out));
        QVERIFY2(err.contains("No machine NOSUCH to serve"), qPrintable(err));
        // Profiles with AutoServe=1 beside the remote page: a served machine's station has
        // both, as nothing but that machine's own requests reach it.
        QVERIFY2(!(out + err).contains("Cannot use Autoserve"), qPrintable(out + err));
        // A port that opens is never said to fail first (the profile's read, just before the
        // port opens, has nothing to tell about it); the one that is not there is.
        QVERIFY2(!out.contains("[MILL] Cannot Initialize") && !out.contains("[LATHE] Cannot "
                                                                            "Initialize"),
                 qPrintable(out));
        QVERIFY2(out.contains("[BROKEN] Cannot Initialize Serial Port"), qPrintable(out));

        // The page reaches a served machine by its name and leaves the others as they are.
        QString page;
        QVERIFY(QTest::qWaitFor(
            [&] {
                page = http_get(port, "/?pagetype=web&command=STATUS&machine=LATHE");
                return page.contains("LATHE");
            },
            10000));
        QVERIFY2(page.contains("PART1.NC"), qPrintable(page));

        // Every served machine on the bus, each with its own object.
        QDBusConnection client = bus.connection();
        QVERIFY(QTest::qWaitFor(
            [&] { return client.interface()->isServiceRegistered("org.varnel.Varnel").value(); },
            10000));
        QDBusInterface varnelx("org.varnel.Varnel", "/Varnelx", "org.varnel.IVarnelx", client);
        const QStringList stations = varnelx.property("Stations").toStringList();
        QCOMPARE(stations.size(), 3);
        for (const char* name : {"MILL", "LATHE", "BROKEN"})
            QVERIFY2(stations.contains("/Stations/" + QString(name)),
                     qPrintable(stations.join(' ')));
        QDBusInterface lathe_object("org.varnel.Varnel", "/Stations/LATHE", "org.varnel.Station",
                                    client);
        QCOMPARE(lathe_object.property("Name").toString(), QString("LATHE"));
        QVERIFY2(!lathe_object.property("State").toString().isEmpty(),
                 qPrintable(lathe_object.property("State").toString()));
        QCOMPARE(lathe_object.property("Progress").toInt(), -1);
        QDBusInterface broken("org.varnel.Varnel", "/Stations/BROKEN", "org.varnel.Station",
                              client);
        // Its port is not there: it waits for it, to serve once it is plugged in.
        QVERIFY2(broken.property("State").toString().contains("Auto Serve waits for it"),
                 qPrintable(broken.property("State").toString()));

        ::kill(static_cast<pid_t>(varnel.processId()), SIGTERM);
        QVERIFY(varnel.waitForFinished(20000));
        QCOMPARE(varnel.exitStatus(), QProcess::NormalExit);
        QCOMPARE(varnel.exitCode(), 0);
        collect();
        QVERIFY2(out.contains("[MILL] Closing") && out.contains("[LATHE] Closing"),
                 qPrintable(out));
        // The main station (the command line's first served machine, as LastMachine is not
        // served) writes the last machine.
        QVERIFY(read_file(data + "DNC.ini").contains("LastMachine="));
    }

    // Four stations, three of them in trouble: one loses its port, one runs an Input script
    // that never ends, one is flooded with noise. The fourth answers its machine byte for
    // byte meanwhile. Then the lost port comes back under its name and the flood stops: both
    // stations recover on their own and answer their machines byte for byte, and the
    // program still closes in order. (The lost station's port is a link, removed as its
    // line goes: a pseudo-terminal's number is given to the next one opened, which may be
    // another test's, and the station looking for its port must not find that one.)
    void a_stations_faults_stay_in_its_station() {
        QTemporaryDir dir;
        const QString data = dir.path() + "/";
        const QString progs = data + "progs/";
        QVERIFY(QDir().mkpath(progs));
        QVERIFY(write_file(progs + "PART1.NC", program(1)));
        QVERIFY(write_file(data + "loop.pcu", "Do\nLoop\n"));
        PtyPair lost;
        PtyPair looping;
        PtyPair flooded;
        QVERIFY(lost.ok() && looping.ok() && flooded.ok());
        const QString lost_link = data + "lost-line";
        QVERIFY(QFile::link(lost.slave_path(), lost_link));
        MachineHarness good;
        QVERIFY(good.start(QStringList{"request", "--request", "(G* PART1)", "--request-delay",
                                       "3000", "--out", good.temp_file("got.nc")} +
                           kFastLine + QStringList{"--xon-delay", "300", "--timeout", "40000"}));
        QVERIFY(write_file(
            data + "DNC.ini",
            "[Varnel]\r\n" + machine_section("LOST", lost_link, progs, "Serve=1\r\n") +
                machine_section("LOOPING", looping.slave_path(), progs,
                                "Serve=1\r\nInputFilter=" + data.toUtf8() + "loop.pcu\r\n") +
                machine_section("FLOODED", flooded.slave_path(), progs, "Serve=1\r\n") +
                machine_section("GOOD", good.line_path(), progs, "Serve=1\r\n")));

        // Noise as fast as the line takes it, until the end of the test.
        std::atomic<bool> flooding{true};
        ::fcntl(flooded.master(), F_SETFL, ::fcntl(flooded.master(), F_GETFL) | O_NONBLOCK);
        std::thread flood([&] {
            QByteArray noise(4096, '\0');
            for (int i = 0; i < noise.size(); ++i)
                noise[i] = char((i * 37 + 11) & 0xff);
            while (flooding) {
                if (::write(flooded.master(), noise.constData(), size_t(noise.size())) < 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                (void)flooded.take(); // whatever the station sends back
            }
        });
        struct StopFlood {
            std::atomic<bool>& on;
            std::thread& t;
            ~StopFlood() {
                on = false;
                if (t.joinable())
                    t.join();
            }
        } stop_flood{flooding, flood};

        QProcess varnel;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ASAN_OPTIONS", "detect_leaks=0");
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/varnel-test-bus");
        varnel.setProcessEnvironment(env);
        varnel.start(VARNEL_PROGRAM, {"--headless", "--data", data});
        QVERIFY(varnel.waitForStarted(10000));
        QString out;
        const auto collect = [&] { out += QString::fromLocal8Bit(varnel.readAllStandardOutput()); };
        const bool started = QTest::qWaitFor(
            [&] {
                collect();
                return out.contains("[LOST] ") && out.contains("[GOOD] Waiting for Server Command");
            },
            15000);
        QVERIFY2(started, qPrintable(out));
        QVERIFY(QFile::remove(lost_link));
        lost.hang_up();

        const bool answered = QTest::qWaitFor([&] { return !good.running(); }, 40000);
        collect();
        QVERIFY2(answered, qPrintable(out + good.stderr_text()));
        QCOMPARE(good.read_file("got.nc"), program(1));

        // The lost port comes back under its name, with a machine asking for its program.
        MachineHarness back;
        QVERIFY(back.start(
            QStringList{"request", "--request", "(G* PART1)", "--request-delay", "1000", "--out",
                        back.temp_file("got.nc")} +
            kFastLine +
            QStringList{"--xon-delay", "300", "--xon-repeat", "1000", "--timeout", "40000"}));
        QVERIFY(QFile::link(back.line_path(), lost_link));

        // The flood stops; the flooded station's machine asks for its program.
        flooding = false;
        flood.join();
        // The noise ends mid-line, perhaps mid-transmission: the machine ends its
        // transmission first, as a control does after a fault, then asks.
        (void)flooded.take();
        QVERIFY(flooded.send("\n\x14"));
        QTest::qWait(1000);
        (void)flooded.take();
        QVERIFY(flooded.send("(G* PART1)\n\x14"));
        // Its XON, again every half second until the answer begins (as the simulator's
        // --xon-repeat does).
        QByteArray answer;
        QElapsedTimer since_xon;
        const bool flood_answered = QTest::qWaitFor(
            [&] {
                answer += flooded.take();
                if (answer.isEmpty() && (!since_xon.isValid() || since_xon.elapsed() > 500)) {
                    (void)flooded.send("\x11");
                    since_xon.start();
                }
                return answer.contains("M30\n%\n");
            },
            30000);
        collect();
        QVERIFY2(flood_answered, qPrintable(out.right(600) + answer.right(100).toHex(' ')));
        const qsizetype first = answer.indexOf('%');
        QCOMPARE(answer.mid(first, answer.indexOf("M30\n%\n") + 6 - first), program(1));

        const bool back_answered = QTest::qWaitFor([&] { return !back.running(); }, 40000);
        collect();
        QVERIFY2(back_answered, qPrintable(out + back.stderr_text()));
        QCOMPARE(back.read_file("got.nc"), program(1));

        ::kill(static_cast<pid_t>(varnel.processId()), SIGTERM);
        const bool ended = varnel.waitForFinished(20000);
        collect();
        QVERIFY2(ended, qPrintable(out));
        QCOMPARE(varnel.exitStatus(), QProcess::NormalExit);
        QCOMPARE(varnel.exitCode(), 0);
        for (const char* name : {"LOST", "LOOPING", "FLOODED", "GOOD"})
            QVERIFY2(out.contains(QStringLiteral("[%1] Closing").arg(name)), qPrintable(out));
    }
};

QTEST_GUILESS_MAIN(TestHeadlessStations)
#include "test_headless_stations.moc"
