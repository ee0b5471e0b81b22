// End to end: the receive engine and Auto Serve on a real port (a pseudo-terminal) against
// the machine simulator, as a control on the far end of the line.

#include "receive_rig.h"

#include "i18n/text_table.h"
#include "serial/posix_serial_device.h"
#include "support/machine_harness.h"
#include "transfer/send_engine.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// A program every code format can carry (EIA has no lower case and few signs).
QStringList sample_program() {
    QStringList lines{"%", "O1234 (FACE MILL)"};
    for (int n = 1; n <= 60; ++n)
        lines << QString("N%1 G01 X%2.5 Y-%3.25 F300").arg(n * 10).arg(n).arg(n % 7);
    lines << "M30"
          << "%";
    return lines;
}

// The line settings both ends use: fast, 8 bits, no parity.
void fast_line(MachineProfile& p, const QString& device) {
    p.CommDevice = device;
    p.CommBaudRate = 115200;
    p.CommDataBits = 8;
    p.CommParity = "N";
    p.CommStopBits = 1;
    p.port_reopen = true;
}

const QStringList fast_machine{"--baud", "115200",      "--data-bits", "8",         "--parity",
                               "N",      "--stop-bits", "1",           "--timeout", "30000"};

} // namespace

class TestReceiveMachine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { set_default_texts(); }

    // The machine sends a program (NUL leader, DC2, the program, DC4) in each code; the
    // editor holds it line for line and the receive finishes on the DC4.
    void receive_from_the_machine_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("eob");
        QTest::newRow("ascii") << "ascii" << 1 << "crlf";
        QTest::newRow("eia") << "eia" << 2 << "crlf";
        QTest::newRow("iso, LF") << "iso" << 3 << "lf";
    }
    void receive_from_the_machine() {
        QFETCH(QString, code);
        QFETCH(int, format);
        QFETCH(QString, eob);
        QTemporaryDir dir;
        const QString program_path = dir.filePath("part.nc");
        {
            QFile f(program_path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write((sample_program().join("\n") + "\n").toLatin1());
        }
        MachineHarness machine;
        QVERIFY(machine.start(QStringList{"send", program_path, "--code", code, "--eob", eob,
                                          "--leader", "20", "--dc2", "--dc4", "--wait", "open",
                                          "--start-delay", "300"} +
                              fast_machine));

        ReceiveRig rig(dir.path() + "/", false, std::make_unique<PosixSerialDevice>());
        fast_line(rig.profile, machine.line_path());
        rig.profile.PunchType = format;
        rig.receive->ReceiveButtonClick();
        QVERIFY2(rig.port->device().is_open(), qPrintable(rig.port->device().error_text()));
        QVERIFY(rig.status.notes.contains("Waiting For Data"));

        QTRY_VERIFY_WITH_TIMEOUT(!machine.running(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(rig.state.stop_request && !rig.controls.busy, 10000);
        QVERIFY(machine.wait_for_exit());
        QCOMPARE(machine.exit_code(), 0);
        QCOMPARE(rig.lines(), sample_program());
        QVERIFY(rig.status.notes.contains("Receiving Data"));
        QCOMPARE(rig.status.last_note(), T("T_FINISHED_RECEIVING"));
    }

    // Auto Serve get: the machine sends its request, Varnel reads it when the transmission
    // ends, reopens the port, waits for the machine's XON and sends the file.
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
                              fast_machine));

        ReceiveRig rig(dir.path() + "/data/", true, std::make_unique<PosixSerialDevice>());
        SendEngine send(*rig.ctx, *rig.events);
        send.reset_receive_side = [&] { rig.receive->note_send_start(); };
        rig.receive->hooks.on_xon = [&] { send.flow().on_xon(); };
        rig.receive->hooks.on_xoff = [&] { send.flow().on_xoff(); };
        rig.serve->send_start = [&] { send.SendButtonClick(); };
        MachineProfile& p = rig.profile;
        fast_line(p, machine.line_path());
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
        const auto summary = machine.summary("ANSWER");
        QCOMPARE(summary.value("end"), QString("dc4"));
        QVERIFY(summary.value("xon_to_first_byte_ms").toInt() >= 0);
        // The server went back to waiting for the next command (the machine's hang-up at
        // its exit may be reported after that).
        const QStringList notes = rig.status.notes;
        const qsizetype finished = notes.indexOf(T("T_FINISHED_SENDING"));
        QVERIFY(finished > 0);
        QVERIFY(notes.indexOf("Waiting for Server Command", finished) > finished);
        QVERIFY(!rig.state.sending);
        QCOMPARE(rig.state.auto_serve_action, 3);
    }
};

QTEST_GUILESS_MAIN(TestReceiveMachine)
#include "test_receive_machine.moc"
