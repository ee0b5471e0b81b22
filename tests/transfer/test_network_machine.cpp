// End to end over the network: the send and receive engines and Auto Serve on a port of a
// serial device server (raw TCP and RFC 2217) on the loopback address, with the machine
// simulator on the device server's serial line.

#include "receive_rig.h"
#include "send_rig.h"

#include "device_server.h"
#include "i18n/text_table.h"
#include "serial/rfc2217.h"
#include "serial/switching_serial_device.h"
#include "support/machine_harness.h"
#include "transfer/line_preparation.h"
#include "transfer/send_engine.h"

#include <QTemporaryDir>
#include <QtTest>

#include <termios.h>

using Mode = DeviceServer::Mode;
Q_DECLARE_METATYPE(DeviceServer::Mode)

namespace {

QStringList sample_program(int blocks = 40) {
    QStringList lines{"%", "O1234 (FACE MILL)"};
    for (int n = 1; n <= blocks; ++n)
        lines << QString("N%1 G01 X%2.5 Y-%3.25 F300").arg(n * 10).arg(n).arg(n % 7);
    lines << "M30"
          << "%";
    return lines;
}

QByteArray prepared(const QStringList& lines, const MachineProfile& profile) {
    QByteArray all;
    QByteArray one;
    for (const QString& line : lines)
        if (prepare_line(QStringView(line), profile, one))
            all += one;
    return all + '\x14';
}

QStringList machine_line(int baud) {
    return {"--baud", QString::number(baud), "--data-bits", "8",         "--parity",
            "N",      "--stop-bits",         "1",           "--timeout", "30000"};
}

void line_settings(MachineProfile& p, const QString& url, int baud) {
    p.CommDevice = url;
    p.CommBaudRate = baud;
    p.CommDataBits = 8;
    p.CommParity = "N";
    p.CommStopBits = 1;
    p.port_reopen = true;
}

// The serial line behind the device server was set to `baud`, 8 data bits, no parity.
bool line_is_at(const DeviceServer& server, int baud) {
    const speed_t want = baud == 9600 ? B9600 : baud == 38400 ? B38400 : B115200;
    return server.line_speed == want && (server.line_cflag & CSIZE) == CS8 &&
           !(server.line_cflag & PARENB);
}

bool sending_done(const SendRig& rig, int timeout_ms) {
    QElapsedTimer t;
    t.start();
    auto busy = [&rig] {
        const MainState& s = rig.state;
        return s.sending || s.wait_for_signal || s.wait_for_cts;
    };
    while (busy() && t.elapsed() < timeout_ms)
        QTest::qWait(20);
    return !busy();
}

} // namespace

class TestNetworkMachine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { set_default_texts(); }

    // A send reaches the control byte for byte, at a slow and a fast rate; over RFC 2217
    // the device server's line ends up at the profile's settings.
    void send_to_the_machine_data() {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<int>("baud");
        QTest::addColumn<bool>("byLine");
        QTest::newRow("rfc2217 9600 by char") << Mode::Rfc2217 << 9600 << false;
        QTest::newRow("rfc2217 115200 by line") << Mode::Rfc2217 << 115200 << true;
        QTest::newRow("socket 115200 by char") << Mode::Raw << 115200 << false;
    }
    void send_to_the_machine() {
        QFETCH(Mode, mode);
        QFETCH(int, baud);
        QFETCH(bool, byLine);
        MachineHarness machine;
        QVERIFY(machine.start(QStringList{"receive", "--code", "ascii", "--linger", "100", "--out",
                                          machine.temp_file("out.nc"), "--raw-out",
                                          machine.temp_file("raw.bin")} +
                              machine_line(baud)));
        DeviceServer server(mode);
        QVERIFY(server.bridge_to(machine.line_path()));
        SendRig rig(std::make_unique<SwitchingSerialDevice>());
        rig.attach_reader();
        line_settings(rig.profile, server.url(), baud);
        rig.profile.SendByLine = byLine ? 1 : 0;
        const QStringList program = baud == 9600 ? sample_program(8) : sample_program();
        rig.text.set_text(program.join('\n'));

        rig.engine->SendButtonClick();
        // The port is open now, and the device server's line is set.
        if (mode == Mode::Rfc2217) {
            QCOMPARE(server.settings.baud, baud);
            QVERIFY(line_is_at(server, baud));
        }
        QVERIFY(sending_done(rig, 30000));
        QCOMPARE(rig.status.last_note(), QStringLiteral("Finished Sending"));
        // The device server runs in this event loop: wait for the machine in it.
        QTRY_VERIFY_WITH_TIMEOUT(!machine.running(), 30000);
        QVERIFY(machine.wait_for_exit());
        QCOMPARE(machine.read_file("raw.bin"), prepared(program, rig.profile));
    }

    // A control slower than the line holds the send with XOFF through the device server;
    // nothing overflows its buffer.
    void xoff_through_the_device_server() {
        MachineHarness machine;
        QVERIFY(machine.start(
            QStringList{"receive", "--code", "ascii", "--linger", "100", "--buffer", "1024",
                        "--high", "96", "--low", "32", "--exec-rate", "150", "--out",
                        machine.temp_file("out.nc"), "--raw-out", machine.temp_file("raw.bin")} +
            machine_line(9600)));
        DeviceServer server(Mode::Rfc2217);
        QVERIFY(server.bridge_to(machine.line_path()));
        SendRig rig(std::make_unique<SwitchingSerialDevice>());
        rig.attach_reader();
        line_settings(rig.profile, server.url(), 9600);
        const QStringList program = sample_program(25);
        rig.text.set_text(program.join('\n'));

        rig.engine->SendButtonClick();
        QVERIFY(sending_done(rig, 30000));
        // The device server runs in this event loop: wait for the machine in it.
        QTRY_VERIFY_WITH_TIMEOUT(!machine.running(), 30000);
        QVERIFY(machine.wait_for_exit());
        QCOMPARE(machine.read_file("raw.bin"), prepared(program, rig.profile));
        const auto s = machine.summary("RECEIVED");
        // At least one hold: how many depends on how fast a busy computer sends.
        QVERIFY2(s.value("xoff").toInt() >= 1, qPrintable(machine.stdout_text()));
        // The buffer holds at 96 characters, with room above that for a busy computer that
        // leaves the machine's process waiting; a sender ignoring the XOFF would run on for
        // the rest of the program, over 600 characters.
        QVERIFY2(s.value("overshoot_max").toInt() <= 400, qPrintable(machine.stdout_text()));
        QCOMPARE(s.value("overflow"), QString("0"));
    }

    // The connection drops in the middle of a send: the send ends with "Error writing to"
    // and the device, never with "Finished Sending"; the next send connects again.
    void drop_in_the_middle_of_a_send() {
        DeviceServer server(Mode::Rfc2217);
        SendRig rig(std::make_unique<SwitchingSerialDevice>());
        rig.attach_reader();
        line_settings(rig.profile, server.url(), 9600);
        rig.text.set_text(sample_program(100).join('\n')); // about three seconds
        QTimer::singleShot(400, &server, [&server] { server.drop(); });

        rig.engine->SendButtonClick();
        QVERIFY(sending_done(rig, 20000));
        QVERIFY2(rig.status.notes.contains("Error writing to: " + server.url()),
                 qPrintable(rig.status.notes.join(" | ")));
        QVERIFY(!rig.status.notes.contains("Finished Sending"));
        QVERIFY(server.received.size() < prepared(sample_program(100), rig.profile).size());

        // The operator cancels, as after any failed send.
        rig.state.stop_request = true;
        rig.controls.enable_buttons();
        server.received.clear();
        rig.status.notes.clear();
        rig.text.set_text(sample_program(2).join('\n'));
        rig.engine->SendButtonClick();
        QVERIFY(sending_done(rig, 20000));
        QCOMPARE(rig.status.last_note(), QStringLiteral("Finished Sending"));
        QCOMPARE(server.connections, 2);
        const QByteArray want = prepared(sample_program(2), rig.profile);
        QTRY_COMPARE_WITH_TIMEOUT(server.received, want, 5000);
    }

    // The machine sends a program; the editor holds it line for line.
    void receive_from_the_machine_data() {
        QTest::addColumn<Mode>("mode");
        QTest::newRow("rfc2217") << Mode::Rfc2217;
        QTest::newRow("socket") << Mode::Raw;
    }
    void receive_from_the_machine() {
        QFETCH(Mode, mode);
        QTemporaryDir dir;
        const QString program_path = dir.filePath("part.nc");
        {
            QFile f(program_path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write((sample_program().join("\n") + "\n").toLatin1());
        }
        MachineHarness machine;
        QVERIFY(
            machine.start(QStringList{"send", program_path, "--code", "ascii", "--eob", "crlf",
                                      "--dc2", "--dc4", "--wait", "open", "--start-delay", "300"} +
                          machine_line(115200)));
        DeviceServer server(mode);
        QVERIFY(server.bridge_to(machine.line_path()));
        ReceiveRig rig(dir.path() + "/", false, std::make_unique<SwitchingSerialDevice>());
        line_settings(rig.profile, server.url(), 115200);
        rig.receive->ReceiveButtonClick();
        QVERIFY2(rig.port->device().is_open(), qPrintable(rig.port->device().error_text()));

        QTRY_VERIFY_WITH_TIMEOUT(!machine.running(), 20000);
        QVERIFY(machine.wait_for_exit());
        QTRY_VERIFY_WITH_TIMEOUT(rig.state.stop_request && !rig.controls.busy, 10000);
        QCOMPARE(machine.exit_code(), 0);
        QCOMPARE(rig.lines(), sample_program());
        QCOMPARE(rig.status.last_note(), T("T_FINISHED_RECEIVING"));
    }

    // A control behind an RFC 2217 device server asks for a program through Auto Serve:
    // it gets the program, and the device server's line is at the profile's settings.
    void auto_serve_get() {
        QTemporaryDir dir;
        const QString nc = dir.path() + "/NC/";
        QDir().mkpath(nc);
        {
            QFile f(nc + "part1.nc");
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write((sample_program().join("\r\n") + "\r\n").toLatin1());
        }
        MachineHarness machine;
        QVERIFY(machine.start(QStringList{"request", "--request", "%", "--request", "(G* PART1)",
                                          "--request", "%", "--request-delay", "300", "--xon-delay",
                                          "100", "--xon-repeat", "300", "--out",
                                          machine.temp_file("answer.nc")} +
                              machine_line(115200)));
        DeviceServer server(Mode::Rfc2217);
        QVERIFY(server.bridge_to(machine.line_path()));
        ReceiveRig rig(dir.path() + "/data/", true, std::make_unique<SwitchingSerialDevice>());
        SendEngine send(*rig.ctx, *rig.events);
        send.reset_receive_side = [&] { rig.receive->note_send_start(); };
        rig.receive->hooks.on_xon = [&] { send.flow().on_xon(); };
        rig.receive->hooks.on_xoff = [&] { send.flow().on_xoff(); };
        rig.serve->send_start = [&] { send.SendButtonClick(); };
        MachineProfile& p = rig.profile;
        line_settings(p, server.url(), 115200);
        p.DefaultExt = ".NC";
        p.DefaultDir = nc;
        p.EndSecondPercent = true;
        rig.serve->set_auto_serve(true);
        rig.serve->wait_for_command();
        QVERIFY(rig.port->device().is_open());

        QTRY_VERIFY_WITH_TIMEOUT(!machine.running(), 20000);
        QVERIFY(machine.wait_for_exit());
        QCOMPARE(machine.exit_code(), 0);
        QCOMPARE(machine.read_file("answer.nc"), (sample_program().join("\n") + "\n").toLatin1());
        QCOMPARE(machine.summary("ANSWER").value("end"), QString("dc4"));
        QVERIFY(line_is_at(server, 115200));
        QCOMPARE(server.settings.baud, 115200);
        QCOMPARE(server.settings.data_size, 8);
        QCOMPARE(server.settings.parity, int(ComPort::PARITY_NONE));
    }
};

QTEST_GUILESS_MAIN(TestNetworkMachine)
#include "test_network_machine.moc"
