// The Send button and the ways a send starts and ends, on a fake port.

#include "send_rig.h"

#include "i18n/text_table.h"

#include <QtTest>

#include <cerrno>

namespace {

const QStringList program = {"%", "O1000", "N10 G01 X1.0", "N20 Y2.0", "M30", "%"};

} // namespace

class TestSendEngine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { set_default_texts(); }

    // The program framed by the before-string, DC4 and the after-string, for each output
    // method and handshake mode that starts at once.
    void program_in_its_frame_data() {
        QTest::addColumn<bool>("byLine");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("sendDc4");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray body = crlf(program);
        QTest::newRow("xon/xoff by char") << false << 0 << true << ""
                                          << "" << body + dc4;
        QTest::newRow("xon/xoff by line") << true << 0 << true << ""
                                          << "" << body + dc4;
        QTest::newRow("before and after strings") << false << 0 << true << "<18>"
                                                  << "M02<13>"
                                                  << "\x12" + body + dc4 + "M02\r";
        QTest::newRow("no DC4") << true << 0 << false << ""
                                << "%" << body + "%";
        QTest::newRow("none by char") << false << 1 << true << ""
                                      << "%" << body + dc4 + "%";
        QTest::newRow("mode 6 by line") << true << 6 << true << ""
                                        << "%" << body + dc4 + "%";
        // Under RTS/CTS the after-string follows a send by line only.
        QTest::newRow("RTS/CTS by char: no after-string") << false << 4 << true << ""
                                                          << "%" << body + dc4;
        QTest::newRow("RTS/CTS by line: after-string") << true << 4 << true << ""
                                                       << "%" << body + dc4 + "%";
        // Modes 2 and 5 without Wait for Signal start at once; mode 5 wakes the machine
        // with a NUL first.
        QTest::newRow("mode 2 without wait") << false << 2 << true << ""
                                             << "%" << body + dc4 + "%";
        QTest::newRow("mode 5 without wait by char") << false << 5 << true << ""
                                                     << "%" << QByteArray(1, '\0') + body + dc4;
        QTest::newRow("mode 5 without wait by line")
            << true << 5 << true << ""
            << "%" << QByteArray(1, '\0') + body + dc4 + "%";
    }
    void program_in_its_frame() {
        QFETCH(bool, byLine);
        QFETCH(int, mode);
        QFETCH(bool, sendDc4);
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QByteArray, expected);
        SendRig rig;
        rig.profile.SendByLine = byLine ? 1 : 0;
        rig.profile.CommHandshake = mode;
        rig.profile.SendChar20 = sendDc4;
        rig.profile.BeforeString = before;
        rig.profile.AfterString = after;
        rig.text.set_text(program.join('\n'));

        rig.engine->SendButtonClick();
        QTRY_VERIFY_WITH_TIMEOUT(!rig.state.sending, 5000);
        QCOMPARE(rig.sent(), expected);
        QCOMPARE(rig.status.last_note(), QStringLiteral("Finished Sending"));
        QVERIFY(!rig.controls.busy);
        QVERIFY(!rig.engine->loop_timer_active());
        QCOMPARE(rig.state.current_line, program.size() + 1);
    }

    // "Sending Data" and its sound come with the second line handed to the port, so a
    // one-line program never shows them.
    void start_notice_with_second_line_data() {
        QTest::addColumn<bool>("byLine");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("one line by char") << false << QStringList{"G0 X1"};
        QTest::newRow("one line by line") << true << QStringList{"G0 X1"};
        QTest::newRow("three lines by char") << false << QStringList{"G0 X1", "G1 Y2", "M30"};
        QTest::newRow("three lines by line") << true << QStringList{"G0 X1", "G1 Y2", "M30"};
    }
    void start_notice_with_second_line() {
        QFETCH(bool, byLine);
        QFETCH(QStringList, lines);
        SendRig rig;
        rig.profile.SendByLine = byLine ? 1 : 0;
        rig.profile.UseSounds = true;
        rig.profile.StartSendWave = "start.wav";
        rig.profile.FinishedSendWave = "end.wav";
        rig.text.set_text(lines.join('\n'));

        rig.engine->SendButtonClick();
        QTRY_VERIFY_WITH_TIMEOUT(!rig.state.sending, 5000);
        const qsizetype at = rig.status.notes.indexOf("Sending Data");
        if (lines.size() == 1) {
            QCOMPARE(at, -1);
            QCOMPARE(rig.sounds.played, QStringList{"end.wav"});
        } else {
            QVERIFY(at >= 0);
            QCOMPARE(rig.status.notes.count("Sending Data"), 1);
            // Given before the second line's bytes: only the first line is out.
            QCOMPARE(rig.status.bytes_at_note[at], lines[0].size() + 2);
            QCOMPARE(rig.sounds.played, (QStringList{"start.wav", "end.wav"}));
        }
    }

    // Where the send begins: "Select Start" (by character and by line) and Global9 = 999
    // (by character only) start at the caret line.
    void first_line_data() {
        QTest::addColumn<bool>("byLine");
        QTest::addColumn<bool>("selectStart");
        QTest::addColumn<int>("global9");
        QTest::addColumn<int>("first");
        QTest::newRow("from the top") << false << false << 0 << 1;
        QTest::newRow("select start by char") << false << true << 0 << 3;
        QTest::newRow("select start by line") << true << true << 0 << 3;
        QTest::newRow("Global9 999 by char") << false << false << 999 << 3;
        QTest::newRow("Global9 999 by line") << true << false << 999 << 1;
        QTest::newRow("Global9 other number") << false << false << 998 << 1;
    }
    void first_line() {
        QFETCH(bool, byLine);
        QFETCH(bool, selectStart);
        QFETCH(int, global9);
        QFETCH(int, first);
        SendRig rig;
        rig.profile.SendByLine = byLine ? 1 : 0;
        rig.controls.select_start_on = selectStart;
        rig.engine->Global9 = global9;
        const QStringList lines{"L1", "L2", "L3", "L4", "L5"};
        rig.text.set_text(lines.join('\n'));
        rig.text.set_caret_line(3);
        rig.text.set_active_line(4);

        rig.engine->SendButtonClick();
        QTRY_VERIFY_WITH_TIMEOUT(!rig.state.sending, 5000);
        QCOMPARE(rig.sent(), crlf(lines.mid(first - 1)) + dc4);
    }

    // Sends that wait for the machine: XON (modes 0, 1 and 2) or CTS (modes 4 and 5).
    // Nothing goes out before the signal, the status line says so, and once the send is
    // through a further signal starts nothing.
    void waits_for_the_machine_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("byLine");
        QTest::addColumn<QByteArray>("prefix"); // written before the signal
        QTest::newRow("xon/xoff by char") << 0 << false << QByteArray();
        QTest::newRow("xon/xoff by line") << 0 << true << QByteArray();
        QTest::newRow("none by char") << 1 << false << QByteArray();
        QTest::newRow("mode 2 by char") << 2 << false << QByteArray();
        QTest::newRow("mode 2 by line") << 2 << true << QByteArray();
        QTest::newRow("RTS/CTS by char") << 4 << false << QByteArray();
        QTest::newRow("RTS/CTS by line") << 4 << true << QByteArray();
        QTest::newRow("mode 5 by char") << 5 << false << QByteArray(1, '\0');
        QTest::newRow("mode 5 by line") << 5 << true << QByteArray(1, '\0');
    }
    void waits_for_the_machine() {
        QFETCH(int, mode);
        QFETCH(bool, byLine);
        QFETCH(QByteArray, prefix);
        SendRig rig;
        rig.attach_reader();
        rig.profile.CommHandshake = mode;
        rig.profile.SendByLine = byLine ? 1 : 0;
        rig.profile.WaitForSignal = true;
        rig.text.set_text(program.join('\n'));
        const bool cts = mode == 4 || mode == 5;
        if (cts)
            rig.fake->set_cts(false);
        bool waited = false;
        if (mode == 5) {
            // Mode 5 waits for CTS inside the Send button's call.
            QTimer::singleShot(50, [&] {
                waited = rig.sent() == prefix && rig.state.wait_for_cts;
                rig.fake->set_cts(true);
            });
        }

        rig.engine->SendButtonClick();
        if (mode != 5) {
            QTest::qWait(20);
            QCOMPARE(rig.sent(), prefix);
            QCOMPARE(rig.status.last_note(), QStringLiteral("Waiting For Remote Start"));
            QCOMPARE(rig.state.wait_for_cts, mode == 4);
            QCOMPARE(rig.state.wait_for_signal, mode != 4);
            if (cts)
                rig.fake->set_cts(true);
            else
                rig.fake->inject("\x11");
        }
        QTRY_VERIFY_WITH_TIMEOUT(rig.status.last_note() == "Finished Sending", 5000);
        if (mode == 5)
            QVERIFY(waited);
        QCOMPARE(rig.sent(), prefix + crlf(program) + dc4);
        QVERIFY(!rig.state.wait_for_signal);
        QVERIFY(!rig.state.wait_for_cts);

        // The send is through: a late signal starts nothing.
        rig.fake->clear_writes();
        if (cts) {
            rig.fake->set_cts(false);
            rig.fake->set_cts(true);
        } else {
            rig.fake->inject("\x11");
        }
        QTest::qWait(50);
        QCOMPARE(rig.sent(), QByteArray());
    }

    // The wait for CTS inside the Send button (mode 5) ends when the operator cancels, with
    // "Send Cancelled", or when the port is lost, with the loss's report instead of lasting
    // until Cancel. Either way the send never starts and is not armed for a later signal.
    void a_wait_for_cts_ends_data() {
        QTest::addColumn<bool>("lost");
        QTest::newRow("cancelled") << false;
        QTest::newRow("port lost") << true;
    }
    void a_wait_for_cts_ends() {
        QFETCH(bool, lost);
        SendRig rig;
        rig.attach_reader();
        rig.profile.CommHandshake = 5;
        rig.profile.WaitForSignal = true;
        rig.text.set_text(program.join('\n'));
        rig.fake->set_cts(false);
        QTimer::singleShot(50, [&] {
            if (lost)
                rig.fake->lose_device();
            else
                rig.escape_now = true;
        });
        rig.engine->escape_pressed = [&] { return rig.escape_now; };

        rig.engine->SendButtonClick();
        QCOMPARE(rig.sent(), QByteArray(1, '\0'));
        QVERIFY(!rig.state.wait_for_signal);
        QVERIFY(!rig.state.wait_for_cts);
        QVERIFY(!rig.state.sending);
        QVERIFY(!rig.controls.busy);
        if (lost) {
            QTRY_VERIFY_WITH_TIMEOUT(
                rig.status.notes.contains(
                    "An I/O error occurred during communications with the device."),
                5000);
            QVERIFY(!rig.status.notes.contains("Send Cancelled"));
        } else {
            QCOMPARE(rig.status.last_note(), QStringLiteral("Send Cancelled"));
        }
        rig.fake->inject("\x11");
        rig.fake->set_cts(true);
        QTest::qWait(50);
        QCOMPARE(rig.sent(), QByteArray(1, '\0'));
    }

    // An empty editor: the send ends at once, with nothing written, not even DC4.
    void empty_editor_data() {
        QTest::addColumn<bool>("byLine");
        QTest::newRow("by char") << false;
        QTest::newRow("by line") << true;
    }
    void empty_editor() {
        QFETCH(bool, byLine);
        SendRig rig;
        rig.profile.SendByLine = byLine ? 1 : 0;
        rig.profile.BeforeString = "<18>";
        rig.profile.AfterString = "%";
        rig.engine->SendButtonClick();
        QTRY_VERIFY_WITH_TIMEOUT(!rig.state.sending, 5000);
        QCOMPARE(rig.sent(), QByteArray());
        QCOMPARE(rig.status.last_note(), QStringLiteral("Finished Sending"));
        QVERIFY(!rig.controls.busy);
    }

    // A port that does not exist: the opening is reported and stays on the status line;
    // the send ends there with nothing written, and never reads as finished.
    void port_that_does_not_exist_data() {
        QTest::addColumn<bool>("byLine");
        QTest::newRow("by char") << false;
        QTest::newRow("by line") << true;
    }
    void port_that_does_not_exist() {
        QFETCH(bool, byLine);
        SendRig rig;
        rig.profile.SendByLine = byLine ? 1 : 0;
        rig.fake->set_open_error(ENOENT);
        rig.text.set_text(program.join('\n'));
        rig.engine->SendButtonClick();
        QTRY_VERIFY_WITH_TIMEOUT(!rig.state.sending, 5000);
        QCOMPARE(rig.box.shown.size(), size_t(1));
        QVERIFY(rig.box.shown[0].title.startsWith("Cannot Initialize Serial Port"));
        QCOMPARE(rig.sent(), QByteArray());
        QVERIFY2(rig.status.last_note().startsWith("Cannot Initialize Serial Port"),
                 qPrintable(rig.status.last_note()));
        QVERIFY(!rig.status.notes.contains("Finished Sending"));
        QVERIFY(!rig.state.send_pending);
        QVERIFY(!rig.state.wait_for_signal);
        QVERIFY(!rig.controls.busy);
    }

    // Without the re-open flag an open port is used as it is; a closed one is opened.
    void port_kept_open_without_reopen_flag() {
        SendRig rig;
        rig.profile.port_reopen = false;
        rig.text.set_text(program.join('\n'));
        rig.comm->comm_open();
        rig.engine->SendButtonClick();
        QCOMPARE(rig.fake->open_count, 1);
        QCOMPARE(rig.sent(), crlf(program) + dc4);

        rig.comm->comm_close();
        rig.fake->clear_writes();
        rig.engine->SendButtonClick();
        QCOMPARE(rig.fake->open_count, 2);
        QCOMPARE(rig.sent(), crlf(program) + dc4);
    }

    // The Send button's state changes before the port opens.
    void send_button_prepares_the_transfer() {
        SendRig rig;
        rig.profile.WaitForSignal = true;
        rig.text.set_text(program.join('\n'));
        rig.state.stop_request = true;
        rig.state.last_line = true;
        rig.state.editor_feed = true;
        int receive_side = 0;
        int hooks_ran_with_port_open = -1;
        rig.engine->reset_receive_side = [&] { ++receive_side; };
        rig.engine->run_send_hooks = [&] { hooks_ran_with_port_open = rig.fake->open_count; };
        rig.engine->SendButtonClick();
        QCOMPARE(receive_side, 1);
        QCOMPARE(hooks_ran_with_port_open, 0);
        QVERIFY(rig.state.first_line);
        QVERIFY(!rig.state.last_line);
        QVERIFY(!rig.state.stop_request);
        QVERIFY(!rig.state.editor_feed);
        QVERIFY(rig.controls.busy);
        QCOMPARE(rig.controls.clear_button_type, 2);
        QCOMPARE(rig.state.lines_sent, 0);
    }

    // Under Auto Serve the end codes follow the program after a pause, and the end of the
    // send asks Auto Serve for its reset.
    void auto_serve_end() {
        SendRig rig;
        rig.state.auto_serve = true;
        rig.profile.AfterString = "%";
        rig.text.set_text(program.join('\n'));
        int dispatched = -1;
        rig.events->dispatch_auto_serve = [&](int action) { dispatched = action; };
        rig.engine->SendButtonClick();
        const auto& writes = rig.fake->writes();
        QVERIFY(writes.size() >= 3);
        const auto& dc4_write = writes[writes.size() - 2];
        QCOMPARE(dc4_write.bytes, dc4);
        const qint64 pause = dc4_write.at_ns - writes[writes.size() - 3].at_ns;
        QVERIFY2(pause >= 100'000'000, qPrintable(QString::number(pause)));
        QCOMPARE(dispatched, 3);
        QCOMPARE(rig.state.auto_serve_action, 3);
    }

    // The character delay: by character after every byte, by line after every line.
    void character_delay_data() {
        QTest::addColumn<bool>("byLine");
        QTest::newRow("by char") << false;
        QTest::newRow("by line") << true;
    }
    void character_delay() {
        QFETCH(bool, byLine);
        SendRig rig;
        rig.profile.SendByLine = byLine ? 1 : 0;
        rig.profile.CommHandshake = 1; // one write per line by line
        rig.profile.PunchWait = 3;
        rig.profile.SendChar20 = false;
        rig.text.set_text("G1\nG2\nG3");
        rig.engine->SendButtonClick();
        QTRY_VERIFY_WITH_TIMEOUT(!rig.state.sending, 5000);
        const auto& writes = rig.fake->writes();
        QCOMPARE(writes.size(), size_t(byLine ? 3 : 12));
        for (size_t i = 1; i < writes.size(); ++i)
            QVERIFY(writes[i].at_ns - writes[i - 1].at_ns >= 3'000'000);
    }
};

QTEST_GUILESS_MAIN(TestSendEngine)
#include "test_send_engine.moc"
