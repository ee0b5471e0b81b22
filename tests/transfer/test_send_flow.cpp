// The machine holding a send back (XOFF, CTS), the operator stopping it (Cancel, Escape)
// and the port failing under it, on a fake port.

#include "send_rig.h"

#include "i18n/text_table.h"

#include <QtTest>

namespace {

const QStringList program = {"%", "O1000", "N10 G01 X1.0", "N20 Y2.0", "M30", "%"};

} // namespace

class TestSendFlow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { set_default_texts(); }

    // XOFF stops the bytes before the next one, however it arrives (through the receive
    // handler, or read by the send itself), and XON lets the rest go on.
    void xoff_holds_until_xon_data() {
        QTest::addColumn<bool>("byLine");
        QTest::addColumn<bool>("reader");
        QTest::addColumn<int>("mode");
        QTest::newRow("by char, read by the send") << false << false << 0;
        QTest::newRow("by char, receive handler") << false << true << 0;
        QTest::newRow("by line, read by the send") << true << false << 0;
        QTest::newRow("by line, receive handler") << true << true << 0;
        QTest::newRow("mode 2 by char") << false << false << 2;
    }
    void xoff_holds_until_xon() {
        QFETCH(bool, byLine);
        QFETCH(bool, reader);
        QFETCH(int, mode);
        SendRig rig;
        if (reader)
            rig.attach_reader();
        rig.profile.SendByLine = byLine ? 1 : 0;
        rig.profile.CommHandshake = mode;
        rig.text.set_text(program.join('\n'));
        qsizetype held = -1;
        bool lamp_red = false;
        rig.at_byte(12, [&] {
            rig.fake->inject("\x13");
            QTimer::singleShot(100, [&] {
                held = rig.sent().size();
                lamp_red = !rig.status.lamp;
                rig.fake->inject("\x11");
            });
        });

        rig.engine->SendButtonClick();
        QTRY_VERIFY_WITH_TIMEOUT(!rig.state.sending, 5000);
        QCOMPARE(held, qsizetype(12));
        QVERIFY(lamp_red);
        QVERIFY(rig.status.lamp);
        QCOMPARE(rig.sent(), crlf(program) + dc4);
        QCOMPARE(rig.status.last_note(), QStringLiteral("Finished Sending"));
    }

    // In one read, the later of XON and XOFF counts.
    void last_of_xon_and_xoff_counts_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("holds");
        QTest::newRow("XOFF then XON") << QByteArray("A\x13"
                                                     "B\x11")
                                       << false;
        QTest::newRow("XON then XOFF") << QByteArray("\x11\x13") << true;
    }
    void last_of_xon_and_xoff_counts() {
        QFETCH(QByteArray, reply);
        QFETCH(bool, holds);
        SendRig rig;
        rig.text.set_text(program.join('\n'));
        qsizetype held = -1;
        rig.at_byte(5, [&] {
            rig.fake->inject(reply);
            // Only a held send needs the machine's XON to finish.
            if (holds)
                QTimer::singleShot(50, [&] {
                    held = rig.sent().size();
                    rig.fake->inject("\x11");
                });
        });
        rig.engine->SendButtonClick();
        QTRY_VERIFY_WITH_TIMEOUT(!rig.state.sending, 5000);
        QCOMPARE(rig.sent(), crlf(program) + dc4);
        if (holds)
            QCOMPARE(held, qsizetype(5));
    }

    // Without a handshake (mode 1) and in mode 6 the machine's XOFF does not hold the
    // bytes; under RTS/CTS neither does XOFF.
    void xoff_ignored_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("none") << 1;
        QTest::newRow("RTS/CTS") << 4;
        QTest::newRow("mode 6") << 6;
    }
    void xoff_ignored() {
        QFETCH(int, mode);
        SendRig rig;
        rig.attach_reader();
        rig.profile.CommHandshake = mode;
        rig.text.set_text(program.join('\n'));
        rig.at_byte(5, [&] { rig.fake->inject("\x13"); });
        rig.engine->SendButtonClick();
        QCOMPARE(rig.sent().size(), crlf(program).size() + 1);
    }

    // Escape while the machine holds the send: "Send Cancelled", the rest (and DC4) never
    // goes out, the controls are idle.
    void escape_while_held_data() { add_methods(); }
    void escape_while_held() {
        QFETCH(bool, byLine);
        SendRig rig;
        rig.profile.SendByLine = byLine ? 1 : 0;
        rig.text.set_text(program.join('\n'));
        rig.at_byte(12, [&] {
            rig.fake->inject("\x13");
            QTimer::singleShot(50, [&] { rig.escape_now = true; });
        });
        rig.engine->SendButtonClick();
        QTRY_VERIFY_WITH_TIMEOUT(rig.status.last_note() == "Send Cancelled", 5000);
        QTest::qWait(20);
        QCOMPARE(rig.sent().size(), qsizetype(12));
        QVERIFY(rig.state.stop_request);
        QVERIFY(!rig.controls.busy);
        QVERIFY(!rig.engine->loop_timer_active());
        // A late XON does not take the cancelled send up again.
        rig.fake->inject("\x11");
        QTest::qWait(20);
        QCOMPARE(rig.sent().size(), qsizetype(12));
    }

    // The machine holds the send with XOFF, then its line goes away: the send ends with
    // "Error writing to" instead of waiting for an XON that cannot come.
    void device_lost_while_held_data() { add_methods(); }
    void device_lost_while_held() {
        QFETCH(bool, byLine);
        SendRig rig;
        rig.attach_reader();
        rig.profile.SendByLine = byLine ? 1 : 0;
        rig.text.set_text(program.join('\n'));
        rig.at_byte(12, [&] {
            rig.fake->inject("\x13");
            QTimer::singleShot(100, [&] { rig.fake->lose_device(); });
        });
        rig.engine->SendButtonClick();
        QTRY_VERIFY_WITH_TIMEOUT(rig.status.notes.contains("Error writing to: /dev/ttyS0"), 5000);
        QTest::qWait(20);
        QVERIFY(rig.sent().size() <= 14);
        QVERIFY(!rig.state.sending);
        QVERIFY(!rig.engine->loop_timer_active());
        QVERIFY(!rig.status.notes.contains("Finished Sending"));
        QVERIFY(!rig.status.notes.contains("Send Cancelled"));
    }

    // Cancel (the stop request) in the middle of a line ends the send before the next
    // byte, without DC4 or after-string.
    void cancel_in_the_middle_data() { add_methods(); }
    void cancel_in_the_middle() {
        QFETCH(bool, byLine);
        SendRig rig;
        rig.profile.SendByLine = byLine ? 1 : 0;
        rig.profile.AfterString = "%";
        rig.text.set_text(program.join('\n'));
        rig.at_byte(9, [&] {
            rig.state.stop_request = true;
            rig.state.sending = false;
            rig.controls.enable_buttons();
        });
        rig.engine->SendButtonClick();
        QTRY_VERIFY_WITH_TIMEOUT(rig.status.notes.contains("Send Cancelled"), 5000);
        QTest::qWait(20);
        QCOMPARE(rig.sent(), crlf(program).left(9));
        QVERIFY(!rig.engine->loop_timer_active());
        QVERIFY(!rig.controls.busy);
    }

    // The port fails in the middle of a send (a write error, or the adapter pulled):
    // "Error writing to" and the device, no DC4, nothing left running; once the operator
    // has cancelled, the next send goes through.
    void write_failure_data() {
        QTest::addColumn<bool>("byLine");
        QTest::addColumn<bool>("lost");
        QTest::newRow("write error by char") << false << false;
        QTest::newRow("write error by line") << true << false;
        QTest::newRow("device lost by char") << false << true;
        QTest::newRow("device lost by line") << true << true;
    }
    void write_failure() {
        QFETCH(bool, byLine);
        QFETCH(bool, lost);
        SendRig rig;
        rig.attach_reader();
        rig.profile.SendByLine = byLine ? 1 : 0;
        rig.profile.AfterString = "%";
        rig.text.set_text(program.join('\n'));
        rig.at_byte(9, [&] {
            if (lost)
                rig.fake->lose_device();
            else
                rig.fake->set_write_failure(true);
        });
        rig.engine->SendButtonClick();
        QTRY_VERIFY_WITH_TIMEOUT(rig.status.notes.contains("Error writing to: /dev/ttyS0"), 5000);
        QTest::qWait(20);
        QCOMPARE(rig.sent(), crlf(program).left(9));
        QVERIFY(!rig.state.sending);
        QVERIFY(!rig.engine->loop_timer_active());
        QVERIFY(!rig.status.notes.contains("Finished Sending"));
        // Nothing takes the dead send up again.
        rig.state.clear_to_send = false;
        rig.engine->flow().on_xon();
        QTest::qWait(20);
        QCOMPARE(rig.sent(), crlf(program).left(9));

        // The operator cancels; the port is back; the next send works.
        rig.state.stop_request = true;
        rig.controls.enable_buttons();
        rig.fake->set_write_failure(false);
        rig.fake->clear_writes();
        rig.engine->escape_pressed = nullptr;
        rig.engine->SendButtonClick();
        QTRY_VERIFY_WITH_TIMEOUT(!rig.state.sending, 5000);
        QCOMPARE(rig.sent(), crlf(program) + dc4 + "%");
        QCOMPARE(rig.status.last_note(), QStringLiteral("Finished Sending"));
    }

    // RTS/CTS by character: a missing CTS holds the bytes, except on the last line, which
    // is finished without it.
    void cts_holds_except_on_the_last_line_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("dropAt");
        QTest::addColumn<bool>("holds");
        const int last_line_start = int(crlf(program.mid(0, program.size() - 1)).size());
        QTest::newRow("RTS/CTS, first line") << 4 << 1 << true;
        QTest::newRow("RTS/CTS, last line") << 4 << last_line_start + 1 << false;
    }
    void cts_holds_except_on_the_last_line() {
        QFETCH(int, mode);
        QFETCH(int, dropAt);
        QFETCH(bool, holds);
        SendRig rig;
        rig.profile.CommHandshake = mode;
        rig.text.set_text(program.join('\n'));
        const qsizetype prefix = 0;
        qsizetype held = -1;
        rig.at_byte(prefix + dropAt, [&] {
            rig.fake->set_cts(false);
            QTimer::singleShot(100, [&] {
                held = rig.sent().size();
                rig.fake->set_cts(true);
            });
        });
        rig.engine->SendButtonClick();
        QTRY_VERIFY_WITH_TIMEOUT(!rig.state.sending, 5000);
        QCOMPARE(rig.sent().mid(prefix), crlf(program) + dc4);
        if (holds) {
            QCOMPARE(held, prefix + dropAt);
        } else {
            QCOMPARE(held, -1); // finished before the timer fired
        }
    }

    // A CTS hold can be cancelled with Escape.
    void escape_while_cts_is_missing() {
        SendRig rig;
        rig.profile.CommHandshake = 4;
        rig.text.set_text(program.join('\n'));
        rig.at_byte(3, [&] {
            rig.fake->set_cts(false);
            QTimer::singleShot(50, [&] { rig.escape_now = true; });
        });
        rig.engine->SendButtonClick();
        QCOMPARE(rig.sent().size(), qsizetype(3));
        QCOMPARE(rig.status.last_note(), QStringLiteral("Send Cancelled"));
        QVERIFY(!rig.state.sending);
    }

    // The machine's XON and XOFF, mode by mode: the clear-to-send flag, the lamp and the
    // send-loop timer of a by-line send.
    void machine_flow_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("byLine");
        QTest::addColumn<bool>("xoffHolds");
        QTest::addColumn<bool>("xonRestartsTimer");
        QTest::newRow("xon/xoff by line") << 0 << true << true << true;
        QTest::newRow("xon/xoff by char") << 0 << false << true << false;
        QTest::newRow("none") << 1 << true << false << false;
        QTest::newRow("mode 2 by line") << 2 << true << true << true;
        QTest::newRow("RTS/CTS") << 4 << true << false << false;
        QTest::newRow("mode 5 by line") << 5 << true << true << false;
        QTest::newRow("mode 6 by line") << 6 << true << true << true;
    }
    void machine_flow() {
        QFETCH(int, mode);
        QFETCH(bool, byLine);
        QFETCH(bool, xoffHolds);
        QFETCH(bool, xonRestartsTimer);
        MainState state;
        MachineProfile profile;
        MemoryStatusView status;
        profile.CommHandshake = mode;
        profile.SendByLine = byLine ? 1 : 0;
        MachineFlow flow(state, profile, status);
        QStringList timer;
        flow.set_loop_timer = [&](bool on) { timer << (on ? "on" : "off"); };
        int changed = 0;
        flow.changed = [&] { ++changed; };
        state.sending = true;
        state.clear_to_send = true;
        status.lamp = true;

        flow.on_xoff();
        QCOMPARE(state.clear_to_send, !xoffHolds);
        QCOMPARE(status.lamp, !xoffHolds);
        QCOMPARE(timer, xoffHolds && byLine ? QStringList{"off"} : QStringList{});
        timer.clear();

        state.clear_to_send = false;
        flow.on_xon();
        QCOMPARE(state.clear_to_send, mode != 4);
        QCOMPARE(timer, xonRestartsTimer ? QStringList{"on"} : QStringList{});
        QVERIFY(changed > 0 || mode == 4 || mode == 1);
    }

    // XON releases a waiting send once; the feed of the external editor is started
    // instead of the send while it owns the send, whatever the send mode (nothing else
    // would start a feed that waits for the machine).
    void xon_releases_a_waiting_send_data() {
        QTest::addColumn<bool>("byLine");
        QTest::addColumn<bool>("feed");
        QTest::addColumn<QString>("started");
        QTest::newRow("by char") << false << false << "send";
        QTest::newRow("by line") << true << false << "send";
        QTest::newRow("editor feed by char") << false << true << "feed";
        QTest::newRow("editor feed by line") << true << true << "feed";
    }
    void xon_releases_a_waiting_send() {
        QFETCH(bool, byLine);
        QFETCH(bool, feed);
        QFETCH(QString, started);
        MainState state;
        MachineProfile profile;
        MemoryStatusView status;
        profile.SendByLine = byLine ? 1 : 0;
        MachineFlow flow(state, profile, status);
        QStringList starts;
        flow.start_waiting_send = [&] { starts << "send"; };
        flow.start_editor_feed = [&] { starts << "feed"; };
        state.wait_for_signal = true;
        state.editor_feed = feed;
        flow.on_xon();
        flow.on_xon();
        QCOMPARE(starts, started.isEmpty() ? QStringList{} : QStringList{started});
        QVERIFY(!state.wait_for_signal);
    }
};

QTEST_GUILESS_MAIN(TestSendFlow)
#include "test_send_flow.moc"
