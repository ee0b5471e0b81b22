// Stopping a running send through the main window, on a fake port: every way an operator
// or a machine stops a send (Cancel, Escape, the machine's reset command, a machine
// change, closing the window), by character and by line, with Auto Serve off and on.
// Once the stop is asked for, not one byte more goes out (no rest of the line, no line
// ends of the emptied editor, no DC4, no after-string), and the next send or request is
// served normally.
#include "app/ui/main_window.h"
#include "app/ui/transfer_progress.h"
#include "core/memory_views.h"
#include "editing/ui/nc_editor.h"
#include "serial/comm_port.h"
#include "serial/fake_serial_device.h"
#include "settings/machine_profile.h"
#include "settings/profile_store.h"
#include "support/machine_harness.h"
#include "support/pty_pair.h"
#include "support/test_files.h"
#include "transfer/send_engine.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {

// A program long enough that a stop always comes in the middle of it.
QByteArray long_program(int lines) {
    QByteArray p = "%\n";
    for (int i = 1; i <= lines; ++i)
        p += "N" + QByteArray::number(i * 10) + " G01 X" + QByteArray::number(i) + ".5 Y-2.\n";
    p += "M30\n%\n";
    return p;
}

constexpr char XON = 0x11;
constexpr char XOFF = 0x13;
constexpr char DC4 = 0x14;

enum class Stop { Cancel, Escape, ResetRequest, MachineChange, Close };

} // namespace

Q_DECLARE_METATYPE(Stop)

class TestMainWindowSendControl : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    MemoryMessageBox box_;
    FakeSerialDevice* fake_ = nullptr;

    QString data() const { return dir_.path() + "/"; }

    // Two machines on the same fake port; the second differs only in its name.
    std::unique_ptr<TPunch_d> make(bool by_line, bool auto_serve, const QByteArray& extra = {}) {
        const QByteArray common = extra +
                                  "CommBaudRate=9600\r\nCommHandshake=0\r\nSendChar20=1\r\n"
                                  "AfterString=M02\r\nSendByLine=" +
                                  QByteArray(by_line ? "1" : "0") +
                                  "\r\nAutoServe=" + (auto_serve ? "1" : "0") +
                                  "\r\nWaitForSignal=" + (auto_serve ? "1" : "0") +
                                  "\r\nDefaultExt=.NC\r\nDefaultDir=" + data().toUtf8() + "\r\n";
        const QByteArray ini =
            "[Varnel]\r\nLastMachine=SIM\r\n[SIM]\r\n" + common + "[SIM2]\r\n" + common;
        if (!write_file(data() + "DNC.ini", ini))
            return nullptr;
        auto device = std::make_unique<FakeSerialDevice>();
        fake_ = device.get();
        auto w =
            std::make_unique<TPunch_d>(data(), parse_command_line({}), &box_, std::move(device));
        w->ask_yes_no = [](const QString&, const QString&) { return false; };
        w->finish_start();
        return w;
    }

    // One machine on a real port (a pseudo-terminal) at 9600 baud, 8N1.
    std::unique_ptr<TPunch_d> make_on(const QString& device, const QByteArray& extra) {
        const QByteArray ini = "[Varnel]\r\n[SIM]\r\nCommDevice=" + device.toUtf8() +
                               "\r\nCommBaudRate=9600\r\nCommDataBits=8\r\nCommParity=N\r\n"
                               "CommStopBits=1\r\nEOB=2\r\nDefaultExt=.NC\r\nDefaultDir=" +
                               data().toUtf8() + "\r\n" + extra;
        if (!write_file(data() + "DNC.ini", ini))
            return nullptr;
        fake_ = nullptr;
        auto w = std::make_unique<TPunch_d>(data(), parse_command_line({}), &box_);
        w->ask_yes_no = [](const QString&, const QString&) { return false; };
        w->finish_start();
        return w;
    }

    // Starts sending `program`: with Auto Serve the machine asks for it and gives the
    // starting XON; without, the operator loads it and presses Send. Returns when the
    // first bytes are out or the send ran within the call (by character, no waiting).
    bool start_send(TPunch_d& w, bool auto_serve, const QByteArray& program) {
        if (!write_file(data() + "PART1.NC", program))
            return false;
        if (!auto_serve) {
            if (!w.load_into_editor(data() + "PART1.NC"))
                return false;
            fake_->clear_writes();
            w.SendButtonClick();
            return true;
        }
        fake_->inject(QByteArray("%\r\n(G* PART1)\r\n%\r\n") + DC4);
        if (!QTest::qWaitFor([&] { return w.state().wait_for_signal; }, 10000))
            return false;
        fake_->clear_writes();
        fake_->inject(QByteArray(1, XON));
        // An answer shows the line being sent, as the operator's Send does.
        return w.editor()->show_active_line();
    }

    // What the operator or the machine does to stop the send.
    void act(TPunch_d& w, Stop how) {
        switch (how) {
        case Stop::Cancel:
            w.ClearButtonClick();
            break;
        case Stop::Escape: {
            QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(w.editor(), &key);
            break;
        }
        case Stop::ResetRequest:
            fake_->inject("(X*)\r\n");
            break;
        case Stop::MachineChange:
            w.machine_dropdown()->setCurrentIndex(w.machine_dropdown()->findText("SIM2"));
            break;
        case Stop::Close:
            w.close();
            break;
        }
    }

private Q_SLOTS:
    void a_stopped_send_writes_nothing_more_data() {
        QTest::addColumn<Stop>("how");
        QTest::addColumn<bool>("byLine");
        QTest::addColumn<bool>("autoServe");
        const std::pair<const char*, Stop> stops[] = {{"cancel", Stop::Cancel},
                                                      {"escape", Stop::Escape},
                                                      {"reset request", Stop::ResetRequest},
                                                      {"machine change", Stop::MachineChange},
                                                      {"close", Stop::Close}};
        for (const auto& [name, how] : stops)
            for (const bool by_line : {false, true})
                for (const bool serve : {false, true})
                    QTest::addRow("%s, %s, %s", name, by_line ? "by line" : "by char",
                                  serve ? "auto serve" : "plain")
                        << how << by_line << serve;
    }
    void a_stopped_send_writes_nothing_more() {
        QFETCH(Stop, how);
        QFETCH(bool, byLine);
        QFETCH(bool, autoServe);
        auto w = make(byLine, autoServe);
        QVERIFY(w);
        QVERIFY(fake_->is_open());
        QCOMPARE(w->state().auto_serve, autoServe);

        // The stop comes just before this byte would go out (the Escape check runs
        // before every byte, by character and by line alike).
        constexpr qsizetype stop_at = 300;
        bool stopped = false;
        qsizetype written_at_stop = -1;
        SendEngine& engine = w->send_engine();
        const auto window_check = engine.escape_pressed;
        engine.escape_pressed = [&, window_check] {
            if (!stopped && fake_->written().size() >= stop_at) {
                stopped = true;
                written_at_stop = fake_->written().size();
                act(*w, how);
            }
            return window_check();
        };

        const QByteArray program = long_program(400);
        QVERIFY(start_send(*w, autoServe, program));
        QVERIFY2(QTest::qWaitFor([&] { return stopped; }, 20000), qPrintable(w->status_text()));
        // Long enough for a send that goes on to show itself (a tick, the 100 ms pause,
        // the drain before a reset).
        QTest::qWait(400);
        const QByteArray after = fake_->written().mid(written_at_stop);
        QVERIFY2(after.isEmpty(), after.left(80).toHex(' ').constData());
        QVERIFY(!w->state().sending);
        if (how == Stop::Close)
            return;

        // The port and the next transfer work normally.
        engine.escape_pressed = window_check;
        const QByteArray next = "%\nN1 G00 X0\nM30\n%\n";
        QVERIFY(start_send(*w, autoServe, next));
        QVERIFY2(QTest::qWaitFor([&] { return fake_->written().contains("M02"); }, 10000),
                 qPrintable(w->status_text() + " | " + fake_->written().toHex(' ')));
        const QByteArray sent = fake_->written();
        QVERIFY2(sent.startsWith("%\r\nN1 G00 X0\r\nM30\r\n%\r\n\x14"),
                 sent.toHex(' ').constData());
        QVERIFY(!sent.contains("N3000"));
    }

    // A long send shows how far it is beside the status line, whose text stays as it was;
    // the bar goes once the send has ended.
    void progress_bar_follows_a_send() {
        auto w = make(false, false);
        QVERIFY(w);
        QVERIFY(!w->transfer_bar()->isVisible());
        w->show();
        bool held = false;
        int value_when_held = -1;
        QString status_when_held;
        SendEngine& engine = w->send_engine();
        const auto window_check = engine.escape_pressed;
        engine.escape_pressed = [&, window_check] {
            if (!held && fake_->written().size() >= 4000) {
                held = true;
                fake_->inject(QByteArray(1, XOFF));
                QTimer::singleShot(2 * TransferProgress::look_ms + 100, w.get(), [&] {
                    value_when_held =
                        w->transfer_bar()->isVisible() ? w->transfer_bar()->value() : -1;
                    status_when_held = w->status_text();
                    fake_->inject(QByteArray(1, XON));
                });
            }
            return window_check();
        };
        QVERIFY(start_send(*w, false, long_program(400)));
        QVERIFY2(QTest::qWaitFor([&] { return held && !w->state().sending; }, 30000),
                 qPrintable(w->status_text()));
        engine.escape_pressed = window_check;
        QVERIFY2(value_when_held > 10 && value_when_held < w->transfer_bar()->maximum(),
                 qPrintable(QString::number(value_when_held)));
        QCOMPARE(status_when_held, QString("Sending Data"));
        QVERIFY(QTest::qWaitFor([&] { return !w->transfer_bar()->isVisible(); }, 5000));
        QCOMPARE(w->status_text(), QString("Finished Sending"));
    }

    // Held by the machine's XOFF, the send still answers the operator: Cancel or Escape
    // ends it with "Send Cancelled", nothing more goes out, and the next send works.
    void a_held_send_stops_data() {
        QTest::addColumn<Stop>("how");
        QTest::addColumn<bool>("byLine");
        for (const Stop how : {Stop::Cancel, Stop::Escape})
            for (const bool by_line : {false, true})
                QTest::addRow("%s, %s", how == Stop::Cancel ? "cancel" : "escape",
                              by_line ? "by line" : "by char")
                    << how << by_line;
    }
    void a_held_send_stops() {
        QFETCH(Stop, how);
        QFETCH(bool, byLine);
        auto w = make(byLine, false);
        QVERIFY(w);

        // The machine says XOFF once 200 bytes are out; the operator acts 300 ms later,
        // while the send waits for an XON that does not come.
        constexpr qsizetype xoff_at = 200;
        bool held = false;
        bool acted = false;
        bool clear_when_acting = true;
        qsizetype written_when_acting = -1;
        SendEngine& engine = w->send_engine();
        const auto window_check = engine.escape_pressed;
        engine.escape_pressed = [&, window_check] {
            if (!held && fake_->written().size() >= xoff_at) {
                held = true;
                fake_->inject(QByteArray(1, XOFF));
                QTimer::singleShot(300, w.get(), [&] {
                    acted = true;
                    clear_when_acting = w->state().clear_to_send;
                    written_when_acting = fake_->written().size();
                    act(*w, how);
                });
            }
            return window_check();
        };

        QVERIFY(start_send(*w, false, long_program(400)));
        QVERIFY2(QTest::qWaitFor([&] { return acted && !w->state().sending; }, 20000),
                 qPrintable(w->status_text()));
        QVERIFY(!clear_when_acting);
        QTest::qWait(200);
        const QByteArray after = fake_->written().mid(written_when_acting);
        QVERIFY2(after.isEmpty(), after.left(80).toHex(' ').constData());
        QCOMPARE(w->status_text(), QString("Send Cancelled"));

        engine.escape_pressed = window_check;
        const QByteArray next = "%\nN1 G00 X0\nM30\n%\n";
        QVERIFY(start_send(*w, false, next));
        QVERIFY2(QTest::qWaitFor([&] { return fake_->written().contains("M30\r\n%"); }, 10000),
                 qPrintable(w->status_text() + " | " + fake_->written().toHex(' ')));
        QVERIFY(fake_->written().startsWith("%\r\nN1 G00 X0\r\n"));
    }

    // The machine's XOFF holds a send in every code, and its XON resumes it: nothing is
    // lost, nothing doubled. In EIA the plain byte 0x13 would otherwise read as "3".
    void xoff_holds_the_send_in_every_code_data() {
        QTest::addColumn<QByteArray>("punchType");
        QTest::addColumn<bool>("byLine");
        for (const auto& [name, type] : {std::pair{"ascii", "1"}, {"eia", "2"}, {"iso", "3"}})
            for (const bool by_line : {false, true})
                QTest::addRow("%s, %s", name, by_line ? "by line" : "by char")
                    << QByteArray(type) << by_line;
    }
    void xoff_holds_the_send_in_every_code() {
        QFETCH(QByteArray, punchType);
        QFETCH(bool, byLine);
        auto w = make(byLine, false, "PunchType=" + punchType + "\r\n");
        QVERIFY(w);
        // What the whole program looks like on the wire, sent without a pause.
        QVERIFY(start_send(*w, false, long_program(100)));
        QVERIFY(QTest::qWaitFor([&] { return !w->state().sending; }, 10000));
        const QByteArray whole = fake_->written();
        QVERIFY(whole.size() > 1000);

        // The machine says XOFF in the middle and XON 300 ms later. A by-character send
        // runs inside the Send call, so the machine speaks from timers.
        constexpr qsizetype hold_at = 500;
        qsizetype held_at = -1;
        qsizetype at_xon = -1;
        bool sending_at_xon = false;
        SendEngine& engine = w->send_engine();
        const auto window_check = engine.escape_pressed;
        engine.escape_pressed = [&, window_check] {
            if (held_at < 0 && fake_->written().size() >= hold_at) {
                held_at = fake_->written().size();
                fake_->inject(QByteArray(1, 0x13));
                QTimer::singleShot(300, w.get(), [&] {
                    at_xon = fake_->written().size();
                    sending_at_xon = w->state().sending;
                    fake_->inject(QByteArray(1, XON));
                });
            }
            return window_check();
        };
        // Should the XON not release the send, the test must not hang.
        QTimer::singleShot(8000, w.get(), [&] { w->state().stop_request = true; });
        QVERIFY(start_send(*w, false, long_program(100)));
        QVERIFY(QTest::qWaitFor([&] { return !w->state().sending && at_xon >= 0; }, 10000));
        QVERIFY2(at_xon <= held_at + 1,
                 qPrintable(QString("%1 bytes after XOFF").arg(at_xon - held_at)));
        QVERIFY(sending_at_xon);
        QCOMPARE(fake_->written(), whole);
    }

    // Without Auto Serve the machine's reset command stops the send too, however its bytes
    // are split across reads.
    void reset_command_stops_a_plain_send_data() {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::newRow("whole") << QList<QByteArray>{"(X*)\r\n"};
        QTest::newRow("split") << QList<QByteArray>{"(X", "*)", "\r\n"};
        QTest::newRow("split at the line end") << QList<QByteArray>{"(X*)\r", "\n"};
    }
    void reset_command_stops_a_plain_send() {
        QFETCH(QList<QByteArray>, pieces);
        auto w = make(false, false, "PunchType=1\r\n");
        QVERIFY(w);
        SendEngine& engine = w->send_engine();
        const auto window_check = engine.escape_pressed;
        qsizetype last_piece_at = -1;
        int next = 0;
        engine.escape_pressed = [&, window_check] {
            // A piece every hundred bytes.
            if (next < pieces.size() && fake_->written().size() >= 200 + 100 * next) {
                fake_->inject(pieces[next++]);
                if (next == pieces.size())
                    last_piece_at = fake_->written().size();
            }
            return window_check();
        };
        QVERIFY(start_send(*w, false, long_program(200)));
        QVERIFY(QTest::qWaitFor([&] { return !w->state().sending; }, 10000));
        QVERIFY(last_piece_at > 0);
        QCOMPARE(fake_->written().size(), last_piece_at);
        QVERIFY(!fake_->written().endsWith("M02"));
    }

    // A Send script that starts the send itself (Punch): the button does not start it a
    // second time, and the machine's next XON does not either.
    void a_send_started_by_the_script_goes_out_once() {
        auto w = make(false, false);
        QVERIFY(w);
        w->profiles().profile().WaitForSignal = true;
        QVERIFY(write_file(data() + "PART1.NC", "%\nN10 X1\nM30\n%\n"));
        QVERIFY(w->load_into_editor(data() + "PART1.NC"));
        SendEngine& engine = w->send_engine();
        engine.run_send_hooks = [&] { engine.script_punch(); };
        fake_->clear_writes();
        w->SendButtonClick();
        const QByteArray once("%\r\nN10 X1\r\nM30\r\n%\r\n\x14M02");
        QCOMPARE(fake_->written(), once);
        QVERIFY(!w->state().wait_for_signal);
        fake_->inject(QByteArray(1, XON));
        QTest::qWait(200);
        QCOMPARE(fake_->written(), once);
    }

    // "Send Text" and "Receive Text" under Auto Serve ask to switch it off first, as Load
    // does; No leaves the server as it was. "Send Text" offers the files Load offers.
    void direct_file_commands_ask_to_leave_auto_serve_data() {
        QTest::addColumn<bool>("sendText");
        QTest::addColumn<bool>("yes");
        for (const bool send : {true, false})
            for (const bool yes : {false, true})
                QTest::addRow("%s, %s", send ? "send text" : "receive text", yes ? "yes" : "no")
                    << send << yes;
    }
    void direct_file_commands_ask_to_leave_auto_serve() {
        QFETCH(bool, sendText);
        QFETCH(bool, yes);
        auto w = make(false, true, "PunchType=1\r\n");
        QVERIFY(w);
        QVERIFY(w->state().auto_serve);
        QVERIFY(write_file(data() + "TEXT.NC", "N10 X1\n"));
        QStringList asked;
        w->ask_yes_no = [&](const QString& caption, const QString&) {
            asked.append(caption);
            return yes;
        };
        QString filter;
        w->ask_open_path = [&](const QString&, const QString& f) {
            filter = f;
            return data() + "TEXT.NC";
        };
        bool save_asked = false;
        w->ask_save_path = [&](const QString&, const QString&, const QString&) {
            save_asked = true;
            return data() + "IN.NC";
        };
        fake_->clear_writes();
        if (sendText)
            w->Send1Click();
        else
            w->Receive1Click();
        QCOMPARE(asked, QStringList{"Load File"});
        QCOMPARE(w->state().auto_serve, !yes);
        QCOMPARE(w->state().direct_file, yes);
        if (sendText)
            QCOMPARE(filter, QString(TPunch_d::load_filter));
        else
            QCOMPARE(save_asked, yes);
    }

    // Handshake mode 2 with Wait for Signal: the machine's starting XON reaches the
    // program (the driver's own XON/XOFF would take it) and the send goes out whole.
    void mode_2_starts_on_the_machines_xon() {
        MachineHarness machine;
        QVERIFY(machine.start({"receive", "--baud", "9600", "--data-bits", "8", "--parity", "N",
                               "--stop-bits", "1", "--eob", "lf", "--start-xon", "--xon-delay",
                               "200", "--out", machine.temp_file("got.nc"), "--timeout", "20000"}));
        auto w =
            make_on(machine.line_path(), "PunchType=1\r\nCommHandshake=2\r\nWaitForSignal=1\r\n");
        QVERIFY(w);
        QVERIFY2(w->comm().device().is_open(), qPrintable(w->status_text()));
        const QByteArray program = "%\nO1000\nN10 G01 X1.5\nN20 M30\n%\n";
        QVERIFY(write_file(data() + "p.nc", program));
        QVERIFY(w->load_into_editor(data() + "p.nc"));
        w->SendButtonClick();
        QTRY_COMPARE_WITH_TIMEOUT(w->status_text(), QString("Finished Sending"), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!machine.running(), 10000);
        QCOMPARE(machine.read_file("got.nc"), program);
    }

    // A long Auto Serve answer to a control with a small buffer: its XOFF holds the send
    // within a few characters and its XON resumes it, nothing lost, nothing doubled.
    void a_long_answer_follows_the_controls_xoff() {
        QByteArray program = long_program(300);
        QVERIFY(write_file(data() + "LONG.NC", program));
        MachineHarness machine;
        QVERIFY(machine.start(
            {"request",     "--request",   "(G* LONG)", "--baud",   "9600",
             "--data-bits", "8",           "--parity",  "N",        "--stop-bits",
             "1",           "--eob",       "lf",        "--buffer", "1024",
             "--high",      "256",         "--low",     "128",      "--exec-rate",
             "400",         "--xon-delay", "200",       "--out",    machine.temp_file("got.nc"),
             "--timeout",   "60000"}));
        auto w = make_on(machine.line_path(), "PunchType=1\r\nAutoServe=1\r\nSendChar20=1\r\n");
        QVERIFY(w);
        const bool ended = QTest::qWaitFor([&] { return !machine.running(); }, 60000);
        machine.wait_for_exit(100);
        QVERIFY2(ended, qPrintable(machine.stderr_text() + machine.stdout_text()));
        const auto summary = machine.summary("ANSWER");
        QVERIFY2(summary.value("xoff").toInt() > 0, qPrintable(machine.stdout_text()));
        // A few characters on a quiet machine (bench/ measures it); a loaded test machine
        // can leave either process unscheduled for a hundred milliseconds and more (103
        // characters were seen under two busy loops), so the buffer leaves 768 characters
        // of room above its XOFF mark. A sender that ignored the XOFF would run on through
        // the whole answer and overflow it.
        QVERIFY2(summary.value("overshoot_max").toInt() <= 512, qPrintable(machine.stdout_text()));
        QCOMPARE(summary.value("overflow"), QString("0"));
        QCOMPARE(machine.read_file("got.nc"), program);
    }

    // The machine's reset in the middle of an answer: the answer stops within a second,
    // without DC4, and the next get request is answered. The test plays the machine from
    // a timer, because a send by character runs inside the event loop of this thread.
    void a_reset_request_stops_an_answer() {
        PtyPair line;
        QVERIFY(line.ok());
        QVERIFY(write_file(data() + "LONG.NC", long_program(300)));
        QVERIFY(write_file(data() + "NEXT.NC", "%\nN1 X1\nM30\n%\n"));
        auto w = make_on(line.slave_path(), "PunchType=1\r\nAutoServe=1\r\nSendChar20=1\r\n");
        QVERIFY(w);
        QVERIFY2(w->comm().device().is_open(), qPrintable(w->status_text()));

        QByteArray got;
        qsizetype reset_at = -1;   // bytes received when the machine said reset
        qsizetype one_second = -1; // ... and a second later
        QElapsedTimer since_reset;
        QTimer machine;
        machine.setInterval(5);
        QObject::connect(&machine, &QTimer::timeout, [&] {
            got += line.take();
            if (reset_at < 0 && got.size() >= 300) {
                line.send("(X*)\n");
                reset_at = got.size();
                since_reset.start();
            } else if (reset_at >= 0 && one_second < 0 && since_reset.elapsed() >= 1000) {
                one_second = got.size();
            }
        });
        machine.start();
        const auto ask = [&](const QByteArray& name) {
            QVERIFY(line.send("%\n(G* " + name + ")\n%\n\x14"));
            QVERIFY(QTest::qWaitFor([&] { return w->state().wait_for_signal; }, 10000));
            QVERIFY(line.send(QByteArray(1, XON)));
        };

        ask("LONG");
        QVERIFY(QTest::qWaitFor([&] { return one_second >= 0; }, 20000));
        QTest::qWait(500);
        const QByteArray after = got.mid(reset_at);
        QCOMPARE(got.size(), one_second); // nothing more after the first second
        QVERIFY2(after.size() < 200, qPrintable(QString::number(after.size())));
        QVERIFY2(!after.contains('\x14'), after.toHex(' ').constData());
        QVERIFY(!after.contains("M30"));

        // The reset's finish takes a second before the server listens again; a request
        // before then would be dropped with the port's input.
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return w->status_text() == "Waiting for Server Command" &&
                                !w->state().sending;
                     },
                     20000),
                 qPrintable(w->status_text()));
        got.clear();
        ask("NEXT");
        QVERIFY2(QTest::qWaitFor([&] { return got.endsWith('\x14'); }, 10000),
                 got.toHex(' ').constData());
        QCOMPARE(got, QByteArray("%\nN1 X1\nM30\n%\n\x14"));
    }

    // An Escape pressed while a send is in its last steps (the pause under Auto Serve, DC4
    // and the after-string) belongs to that send: the next send goes out whole.
    void an_escape_left_from_the_last_send_does_not_cancel_the_next() {
        auto w = make(/*by_line=*/false, /*auto_serve=*/false);
        QVERIFY(w);
        const QByteArray program = "%\nN10 G01 X1\nM30\n%\n";
        QVERIFY(write_file(data() + "PART1.NC", program));
        QVERIFY(w->load_into_editor(data() + "PART1.NC"));
        SendEngine& engine = w->send_engine();
        const auto window_check = engine.escape_pressed;
        bool pressed = false;
        engine.escape_pressed = [&, window_check] {
            // The last byte of the program is about to go and this send's last Escape
            // check is over: the key comes now, as in the last steps of a send.
            const bool result = window_check();
            if (!pressed && fake_->written().endsWith("M30\r\n%\r")) {
                pressed = true;
                QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QCoreApplication::sendEvent(w->editor(), &key);
            }
            return result;
        };
        fake_->clear_writes();
        w->SendButtonClick();
        QVERIFY(pressed);
        QCoreApplication::processEvents();
        fake_->clear_writes();
        engine.escape_pressed = window_check;
        w->SendButtonClick();
        QCOMPARE(fake_->written(), QByteArray("%\r\nN10 G01 X1\r\nM30\r\n%\r\n\x14M02"));
        QCOMPARE(w->status_text(), QString("Finished Sending"));
    }

    // Escape stops what runs before a send starts: the readable leader, and the wait for
    // the CTS line of a send in mode 5.
    void escape_stops_the_leader_and_the_wait_for_cts() {
        auto w = make(false, false);
        QVERIFY(w);
        w->profiles().profile().PunchWait = 20;
        QCoreApplication::postEvent(
            w->editor(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
        fake_->clear_writes();
        w->send_engine().punch_man_readable("HIHIHIHI");
        // Stopped after the first letter, when the key was handled.
        QCOMPARE(fake_->written(), QByteArray::fromHex("FF080808FF00"));

        w->profiles().profile().CommHandshake = 5;
        w->profiles().profile().WaitForSignal = true;
        fake_->set_cts(false);
        QVERIFY(write_file(data() + "PART1.NC", "N10 X1\n"));
        QVERIFY(w->load_into_editor(data() + "PART1.NC"));
        QTimer::singleShot(100, w.get(), [&] {
            QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(w->editor(), &key);
        });
        // Should Escape not end the wait, the test must not hang.
        QTimer::singleShot(5000, w.get(), [&] { w->state().stop_request = true; });
        QElapsedTimer clock;
        clock.start();
        fake_->clear_writes();
        w->SendButtonClick(); // waits for CTS inside the call until Escape
        QVERIFY(clock.elapsed() < 10000);
        QVERIFY(!w->state().wait_for_cts);
        QCOMPARE(fake_->written(), QByteArray(1, '\0'));
        QCOMPARE(w->status_text(), QString("Send Cancelled"));
    }
};

QTEST_MAIN(TestMainWindowSendControl)
#include "test_main_window_send_control.moc"
