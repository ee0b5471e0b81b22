// Sends to the machine simulator over a pseudo-terminal, through the real termios port:
// what the control receives, byte for byte, and how the send follows its flow control.

#include "send_rig.h"

#include "i18n/text_table.h"
#include "serial/posix_serial_device.h"
#include "support/machine_harness.h"
#include "transfer/line_preparation.h"

#include <QtTest>

namespace {

const QStringList program = {"%",
                             "O1234 (PART ONE)",
                             "N10 G90 G21",
                             "N20 G01 X1.0 Y-2.5 F100.",
                             "N30 G02 X3. Y4. I.5 J-.5",
                             "N40 M30",
                             "%"};

// A longer program: `blocks` numbered blocks between the "%" lines.
QStringList long_program(int blocks) {
    QStringList lines{"%", "O2000"};
    for (int i = 1; i <= blocks; ++i)
        lines << QString("N%1 G01 X%2.125 Y-%3.5 F250.").arg(i * 10).arg(i % 97).arg(i % 13);
    lines << "M30"
          << "%";
    return lines;
}

// The bytes the engine must put on the line for `lines`, DC4 included.
QByteArray prepared(const QStringList& lines, const MachineProfile& profile) {
    QByteArray all;
    QByteArray one;
    for (const QString& line : lines) {
        if (prepare_line(QStringView(line), profile, one))
            all += one;
    }
    return all + '\x14';
}

int format_of(const QString& code) {
    return code == "eia" ? FORMAT_EIA : code == "iso" ? FORMAT_ISO : FORMAT_ASCII;
}

// The simulator in receive mode and the server's side of a send to it.
struct MachineSend {
    bool start(const QStringList& args, int baud, const QString& code = "ascii") {
        if (!machine.start(QStringList{"receive", "--baud", QString::number(baud), "--code", code,
                                       "--timeout", "60000", "--linger", "100", "--out",
                                       machine.temp_file("out.nc"), "--raw-out",
                                       machine.temp_file("raw.bin")} +
                           args))
            return false;
        rig = std::make_unique<SendRig>(std::make_unique<PosixSerialDevice>());
        rig->attach_reader();
        MachineProfile& p = rig->profile;
        p.CommDevice = machine.line_path();
        p.CommBaudRate = baud;
        p.PunchType = format_of(code);
        return true;
    }
    // The send has ended (after waiting for the machine, if it did) and the machine has
    // ended its reception.
    bool finish(int timeout_ms = 30000) {
        QElapsedTimer t;
        t.start();
        auto busy = [this] {
            const MainState& s = rig->state;
            return s.sending || s.wait_for_signal || s.wait_for_cts;
        };
        while (busy() && t.elapsed() < timeout_ms)
            QTest::qWait(20);
        return !busy() && machine.wait_for_exit(timeout_ms);
    }
    QByteArray raw() const { return machine.read_file("raw.bin"); }
    QByteArray out() const { return machine.read_file("out.nc"); }
    QMap<QString, QString> summary() const { return machine.summary("RECEIVED"); }

    MachineHarness machine;
    std::unique_ptr<SendRig> rig; // closed before the simulator goes
};

} // namespace

class TestSendMachine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { set_default_texts(); }

    // Every code format and line end, by character and by line: the machine receives
    // exactly the prepared bytes and decodes the original program.
    void program_arrives_exactly_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("eob");
        QTest::addColumn<bool>("byLine");
        QTest::newRow("ascii crlf by char") << "ascii" << int(EOL_CRLF) << false;
        QTest::newRow("ascii lf by line") << "ascii" << int(EOL_LF) << true;
        QTest::newRow("iso lf/cr/cr by char") << "iso" << int(EOL_LFCRCR) << false;
        QTest::newRow("iso cr by line") << "iso" << int(EOL_CR) << true;
        QTest::newRow("eia crlf by line") << "eia" << int(EOL_CRLF) << true;
        QTest::newRow("eia lf by char") << "eia" << int(EOL_LF) << false;
    }
    void program_arrives_exactly() {
        QFETCH(QString, code);
        QFETCH(int, eob);
        QFETCH(bool, byLine);
        MachineSend m;
        QVERIFY(m.start({}, 115200, code));
        MachineProfile& p = m.rig->profile;
        p.EOB = eob;
        p.SendByLine = byLine ? 1 : 0;
        m.rig->text.set_text(program.join('\n'));

        m.rig->engine->SendButtonClick();
        QVERIFY(m.finish());
        QCOMPARE(m.rig->status.last_note(), QStringLiteral("Finished Sending"));
        QCOMPARE(m.raw(), prepared(program, p));
        // A lone CR ends no line in the decoded text.
        if (eob != EOL_CR)
            QCOMPARE(m.out(), program.join('\n').toLatin1() + '\n');
        QCOMPARE(m.summary().value("end"), QString("dc4"));
    }

    // A machine that executes slower than the line: its XOFF holds the send and its XON
    // resumes it; nothing is lost, doubled or pushed into a full buffer. The buffer holds
    // at 192 characters as a small control's would, with room above that for the
    // characters a loaded test machine lets pile up in the pseudo-terminal while the
    // machine's process waits to run (114 past a 64-character margin were seen under two
    // busy loops). A sender that ignored the XOFF would fill all of it.
    void xoff_and_xon_data() {
        QTest::addColumn<bool>("byLine");
        QTest::newRow("by char") << false;
        QTest::newRow("by line") << true;
    }
    void xoff_and_xon() {
        QFETCH(bool, byLine);
        MachineSend m;
        QVERIFY(m.start({"--buffer", "2048", "--high", "192", "--low", "64", "--exec-rate", "1500"},
                        38400));
        m.rig->profile.SendByLine = byLine ? 1 : 0;
        const QStringList lines = long_program(150);
        m.rig->text.set_text(lines.join('\n'));
        m.rig->engine->SendButtonClick();
        QVERIFY(m.finish());
        QCOMPARE(m.raw(), prepared(lines, m.rig->profile));
        const auto s = m.summary();
        QVERIFY2(s.value("xoff").toInt() >= 2, qPrintable(m.machine.stdout_text()));
        QVERIFY2(s.value("overshoot_max").toInt() <= 512, qPrintable(m.machine.stdout_text()));
        QCOMPARE(s.value("overflow"), QString("0"));
        // The sender saw the hold: its lamp went out.
        QVERIFY(m.rig->status.lamp_turned_off >= 1);
        QCOMPARE(m.rig->status.last_note(), QStringLiteral("Finished Sending"));
    }

    // At 115200 baud a machine with a small buffer holds the send and lets it go on a few
    // hundred times, each time while the port has a burst of characters queued ahead of
    // the wire: the program still arrives byte for byte, nothing lost or doubled.
    void many_holds_at_115200_data() {
        QTest::addColumn<bool>("byLine");
        QTest::newRow("by char") << false;
        QTest::newRow("by line") << true;
    }
    void many_holds_at_115200() {
        QFETCH(bool, byLine);
        MachineSend m;
        QVERIFY(m.start({"--buffer", "80", "--high", "56", "--low", "24", "--exec-rate", "1000"},
                        115200));
        m.rig->profile.SendByLine = byLine ? 1 : 0;
        const QStringList lines = long_program(300);
        m.rig->text.set_text(lines.join('\n'));

        m.rig->engine->SendButtonClick();
        QVERIFY(m.finish(60000));
        const QByteArray expected = prepared(lines, m.rig->profile);
        const QByteArray raw = m.raw();
        QCOMPARE(raw.size(), expected.size());
        QVERIFY(raw == expected);
        const auto s = m.summary();
        // 32 characters between the marks: about 280 holds while the send keeps well ahead
        // of the machine; a busy computer that slows the sender makes fewer.
        qInfo("%s", qPrintable(m.machine.stdout_text().trimmed()));
        QVERIFY2(s.value("xoff").toInt() >= 50, qPrintable(m.machine.stdout_text()));
        QCOMPARE(m.rig->status.last_note(), QStringLiteral("Finished Sending"));
    }

    // The machine holds the send when the program's last lines are already handed over
    // (by character, the writer leaves up to a few hundred bytes with the pacer while it
    // prepares the next lines): the rest waits for its XON and then goes out whole, with
    // the DC4 after it, nothing dropped.
    void hold_after_the_last_line_data() {
        QTest::addColumn<bool>("byLine");
        QTest::newRow("by char") << false;
        QTest::newRow("by line") << true;
    }
    void hold_after_the_last_line() {
        QFETCH(bool, byLine);
        const QStringList lines = long_program(50);
        MachineProfile profile;
        const qsizetype size = prepared(lines, profile).size();
        // At 9600 baud the buffer, executing 100 characters a second, reaches its mark
        // about 100 characters before the end; it lets go 0.5 s later.
        const int high = int((size - 100) * 860 / 960);
        MachineSend m;
        QVERIFY(m.start({"--buffer", "4096", "--high", QString::number(high), "--low",
                         QString::number(high - 50), "--exec-rate", "100"},
                        9600));
        m.rig->profile.SendByLine = byLine ? 1 : 0;
        m.rig->text.set_text(lines.join('\n'));
        m.rig->engine->SendButtonClick();
        QVERIFY(m.finish());
        QCOMPARE(m.raw(), prepared(lines, m.rig->profile));
        QVERIFY2(m.summary().value("xoff").toInt() >= 1, qPrintable(m.machine.stdout_text()));
        QCOMPARE(m.summary().value("end"), QString("dc4"));
        QCOMPARE(m.rig->status.last_note(), QStringLiteral("Finished Sending"));
    }

    // A send that waits for the machine's XON: nothing goes out before it.
    void waits_for_the_machines_xon_data() {
        QTest::addColumn<bool>("byLine");
        QTest::newRow("by char") << false;
        QTest::newRow("by line") << true;
    }
    void waits_for_the_machines_xon() {
        QFETCH(bool, byLine);
        MachineSend m;
        QVERIFY(m.start({"--start-xon", "--xon-delay", "300", "--xon-repeat", "0"}, 115200));
        m.rig->profile.SendByLine = byLine ? 1 : 0;
        m.rig->profile.WaitForSignal = true;
        m.rig->text.set_text(program.join('\n'));

        m.rig->engine->SendButtonClick();
        QCOMPARE(m.rig->status.last_note(), QStringLiteral("Waiting For Remote Start"));
        QVERIFY(m.rig->state.wait_for_signal);
        QVERIFY(m.finish());
        QCOMPARE(m.raw(), prepared(program, m.rig->profile));
        QCOMPARE(m.rig->status.last_note(), QStringLiteral("Finished Sending"));
    }

    // Cancel in the middle of a send (a long program, and a loop that never ends): the
    // machine has a clean beginning of the stream and no DC4.
    void cancel_in_the_middle_data() {
        QTest::addColumn<bool>("byLine");
        QTest::addColumn<bool>("endless");
        QTest::newRow("by char") << false << false;
        QTest::newRow("by line") << true << false;
        QTest::newRow("endless loop by char") << false << true;
        QTest::newRow("endless loop by line") << true << true;
    }
    void cancel_in_the_middle() {
        QFETCH(bool, byLine);
        QFETCH(bool, endless);
        MachineSend m;
        QVERIFY(m.start({"--idle-timeout", "400"}, 9600));
        m.rig->profile.SendByLine = byLine ? 1 : 0;
        const QStringList lines =
            endless ? QStringList{"%", "N100 G01 X1.", "N110 G01 X2.", "(LOOP 100,0)", "%"}
                    : long_program(100);
        m.rig->text.set_text(lines.join('\n'));
        // The stream the machine should see a beginning of.
        QByteArray stream = prepared(lines, m.rig->profile);
        if (endless) {
            const QByteArray first = prepared({"%"}, m.rig->profile).chopped(1);
            const QByteArray block =
                prepared({"N100 G01 X1.", "N110 G01 X2."}, m.rig->profile).chopped(1);
            stream = first + block.repeated(200);
        }
        // Cancel once some 300 bytes are out (the Escape check runs before every write
        // and every wait). What the pacer still held then is dropped, lines handed over
        // ahead included: hardly a byte more reaches the machine.
        std::int64_t written_at_cancel = -1;
        m.rig->engine->escape_pressed = [&] {
            const std::int64_t written = m.rig->comm->device().pacer_progress().written;
            if (written_at_cancel < 0 && written >= 300) {
                written_at_cancel = written;
                m.rig->state.stop_request = true;
                m.rig->controls.enable_buttons();
            }
            return false;
        };

        m.rig->engine->SendButtonClick();
        QTRY_VERIFY_WITH_TIMEOUT(m.rig->status.notes.contains("Send Cancelled"), 20000);
        QVERIFY(m.machine.wait_for_exit(20000));
        const QByteArray raw = m.raw();
        QVERIFY(raw.size() >= 250);
        QVERIFY(raw.size() < stream.size() - 1);
        QVERIFY2(raw.size() <= written_at_cancel + 8,
                 qPrintable(QStringLiteral("%1 bytes arrived, %2 were written at the cancel")
                                .arg(raw.size())
                                .arg(written_at_cancel)));
        QCOMPARE(raw, stream.left(raw.size()));
        QCOMPARE(m.summary().value("end"), QString("idle"));
    }

    // Comments and the profile's characters stripped on the way.
    void comments_and_characters_stripped() {
        MachineSend m;
        QVERIFY(m.start({}, 115200));
        MachineProfile& p = m.rig->profile;
        p.SkipComments = true;
        p.StripChars = " ";
        p.strip_set = compute_strip_set(p);
        m.rig->text.set_text(program.join('\n'));
        m.rig->engine->SendButtonClick();
        QVERIFY(m.finish());
        QCOMPARE(m.out(), QByteArray("%\nO1234\nN10G90G21\nN20G01X1.0Y-2.5F100.\n"
                                     "N30G02X3.Y4.I.5J-.5\nN40M30\n%\n"));
    }

    // The machine goes away in the middle of a send: "Error writing to" and the device,
    // and the send is over. Also when it goes while it holds the send with XOFF: no XON
    // can come from a line that is gone, so the send must not wait for one.
    void machine_goes_away_data() {
        QTest::addColumn<bool>("byLine");
        QTest::addColumn<QStringList>("holding");
        // A 64-character buffer that empties at one character a second: XOFF after about
        // 50 ms, and no XON for half a minute.
        const QStringList held = {"--buffer", "64", "--high",      "48",
                                  "--low",    "16", "--exec-rate", "1"};
        QTest::newRow("by char") << false << QStringList();
        QTest::newRow("by line") << true << QStringList();
        QTest::newRow("held by XOFF, by char") << false << held;
        QTest::newRow("held by XOFF, by line") << true << held;
    }
    void machine_goes_away() {
        QFETCH(bool, byLine);
        QFETCH(QStringList, holding);
        MachineSend m;
        // The simulator gives up after 0.8 s, long before the program is through (3.5 s at
        // 9600 baud), and closes its end.
        QVERIFY(m.start(QStringList{"--timeout", "800"} + holding, 9600));
        m.rig->profile.SendByLine = byLine ? 1 : 0;
        m.rig->text.set_text(long_program(100).join('\n'));
        m.rig->engine->SendButtonClick();
        const QString error = "Error writing to: " + m.machine.line_path();
        QTRY_VERIFY_WITH_TIMEOUT(m.rig->status.notes.contains(error), 20000);
        QVERIFY(!m.rig->state.sending);
        QVERIFY(!m.rig->engine->loop_timer_active());
        QVERIFY(!m.rig->status.notes.contains("Finished Sending"));
    }
};

QTEST_GUILESS_MAIN(TestSendMachine)
#include "test_send_machine.moc"
