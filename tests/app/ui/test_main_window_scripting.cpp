// Hook scripts through the main window, end to end: the machine simulator (or a pseudo-
// terminal playing the machine, where the test needs every byte) on the far end of the
// line, scripts in files named by the profile, and the operator's Send, Receive, Escape
// and Cancel.
#include "app/ui/main_window.h"
#include "core/memory_views.h"
#include "editing/ui/nc_editor.h"
#include "scripting/script_host.h"
#include "serial/comm_port.h"
#include "settings/machine_profile.h"
#include "settings/profile_store.h"
#include "support/machine_harness.h"
#include "support/pty_pair.h"
#include "support/test_files.h"
#include "transfer/receive_engine.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {

const QByteArray kProgram = "%\nO1000\n(SETUP)\nN10 G01 X1.5 Y-2.\nN20 X3.\nN30 M30\n%\n";

enum class Hook { Send, Output, Receive, Input };
enum class Halt { Escape, Cancel };

// What a finished send put on the line: waits for `expected`'s length (the bytes reach the
// master side through the kernel a moment later), then `quiet_ms` more, in which nothing
// else may come.
QByteArray sent_on(PtyPair& line, const QByteArray& expected, int quiet_ms) {
    QByteArray got = line.take(int(expected.size()), 10000);
    QTest::qWait(quiet_ms);
    return got + line.take();
}

} // namespace

Q_DECLARE_METATYPE(Hook)
Q_DECLARE_METATYPE(Halt)

class TestMainWindowScripting : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    MemoryMessageBox box_;
    QStringList notes_;

    QString data() const { return dir_.path() + "/"; }
    QString script(const QString& name, const QByteArray& source) const {
        write_file(data() + name, source);
        return data() + name;
    }

    std::unique_ptr<TPunch_d> make(const QString& device, const QByteArray& extra) {
        // The first of two equal keys wins: a test's own keys come first.
        const QByteArray ini = "[Varnel]\r\n[SIM]\r\n" + extra +
                               "WaitForSignal=0\r\nSendChar20=0\r\n" +
                               "CommDevice=" + device.toUtf8() +
                               "\r\nCommBaudRate=115200\r\nCommDataBits=8\r\nCommParity=N\r\n"
                               "CommStopBits=1\r\nEOB=2\r\nPunchType=1\r\nDefaultExt=.NC\r\n"
                               "DefaultDir=" +
                               data().toUtf8() + "\r\nDefaultSaveDir=" + data().toUtf8() + "\r\n";
        if (!write_file(data() + "DNC.ini", ini))
            return nullptr;
        box_.shown.clear();
        notes_.clear();
        auto w = std::make_unique<TPunch_d>(data(), parse_command_line({}), &box_);
        w->ask_yes_no = [](const QString&, const QString&) { return false; };
        w->status_echo = [this](const QString& t) { notes_ << t; };
        w->finish_start();
        return w;
    }

    bool load(TPunch_d& w, const QByteArray& program) {
        return write_file(data() + "p.nc", program) && w.load_into_editor(data() + "p.nc");
    }

    // Sends Escape to the window (or clicks Cancel) as soon as a script runs: the event is
    // posted again and again until then. The caller keeps the result while it waits.
    std::shared_ptr<std::function<void()>> halt_when_running(TPunch_d& w, Halt how, bool& done) {
        done = false;
        auto poke = std::make_shared<std::function<void()>>();
        std::weak_ptr<std::function<void()>> weak = poke;
        *poke = [this, &w, how, &done, weak] {
            const auto self = weak.lock();
            if (done || !self)
                return;
            if (!w.scripts().running()) {
                QMetaObject::invokeMethod(this, *self, Qt::QueuedConnection);
                return;
            }
            done = true;
            if (how == Halt::Escape) {
                QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QCoreApplication::sendEvent(w.editor(), &key);
            } else {
                for (QPushButton* b : w.findChildren<QPushButton*>())
                    if (b->property("cancel").toBool())
                        QTest::mouseClick(b, Qt::LeftButton);
            }
        };
        QMetaObject::invokeMethod(this, *poke, Qt::QueuedConnection);
        return poke;
    }

private Q_SLOTS:
    void initTestCase() { QApplication::setActiveWindow(nullptr); }

    // The Output script rewrites lines and drops the comment line (Strip Blank Lines):
    // the machine receives exactly the rewritten program.
    void an_output_script_rewrites_what_the_machine_gets() {
        const QString out = script("out.pcu", "L = GetIOLine\n"
                                              "If Left(L, 1) = \"(\" Then\n"
                                              "  SetIOLine \"\"\n"
                                              "Else\n"
                                              "  SetIOLine Replace(L, \"X\", \"U\")\n"
                                              "End If\n");
        MachineHarness machine;
        QVERIFY(machine.start({"receive", "--baud", "115200", "--data-bits", "8", "--parity", "N",
                               "--stop-bits", "1", "--eob", "lf", "--start-xon", "--xon-delay",
                               "100", "--out", machine.temp_file("got.nc"), "--timeout", "20000"}));
        auto w = make(machine.line_path(),
                      "WaitForSignal=1\r\nSendChar20=1\r\nStripBlankLines=1\r\nOutputFilter=" +
                          out.toUtf8() + "\r\n");
        QVERIFY(w);
        QVERIFY2(w->comm().device().is_open(), qPrintable(w->status_text()));
        QVERIFY(load(*w, kProgram));
        w->SendButtonClick();
        QTRY_COMPARE_WITH_TIMEOUT(w->status_text(), QString("Finished Sending"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!machine.running(), 10000);
        QCOMPARE(machine.read_file("got.nc"),
                 QByteArray("%\nO1000\nN10 G01 U1.5 Y-2.\nN20 U3.\nN30 M30\n%\n"));
        QVERIFY(box_.shown.empty());
    }

    // What a Send script writes is still queued when the port is opened again for the
    // send: it reaches the machine before the program, byte for byte. (The harness keeps
    // the line open meanwhile, as a machine's cable stays plugged in, so that the
    // simulator does not take the re-open for a hang-up; the simulator is stopped for a
    // moment, so that the script's bytes are still in the line's queue at the re-open.)
    void send_script_output_reaches_the_machine_first() {
        const QString send = script("send.pcu", "Output \"%\" & Chr(10)\n");
        MachineHarness machine;
        QVERIFY(machine.start({"receive", "--baud", "115200", "--data-bits", "8", "--parity", "N",
                               "--stop-bits", "1", "--eob", "lf", "--out",
                               machine.temp_file("got.nc"), "--timeout", "20000"}));
        QVERIFY(machine.open_line());
        auto w = make(machine.line_path(), "SendChar20=1\r\nSendEvent=" + send.toUtf8() + "\r\n");
        QVERIFY(w);
        QVERIFY2(w->comm().device().is_open(), qPrintable(w->status_text()));
        QVERIFY(load(*w, kProgram));
        QVERIFY(machine.pause(true));
        // Tied to the window, which goes before the machine: never runs on a machine gone.
        QTimer::singleShot(300, w.get(), [&machine] { machine.pause(false); });
        w->SendButtonClick();
        QTRY_COMPARE_WITH_TIMEOUT(w->status_text(), QString("Finished Sending"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!machine.running(), 10000);
        QCOMPARE(machine.read_file("got.nc"), "%\n" + kProgram);
        QVERIFY(box_.shown.empty());
    }

    // Every byte on the line, from a pseudo-terminal playing the machine.
    void send_scripts_on_the_line_data() {
        QTest::addColumn<QByteArray>("sendScript");
        QTest::addColumn<QByteArray>("outputScript");
        QTest::addColumn<QByteArray>("expected");
        // Loading the Output script resets the globals the Send script set.
        QTest::newRow("globals reset")
            << QByteArray("Global1 = 100\nGlobal2 = \"x\"\n")
            << QByteArray("Global1 = Global1 + 1\nSetIOLine GetIOLine & \" (\" & Global1 & "
                          "Global2 & \")\"\n")
            << QByteArray("% (10)\nO1000 (20)\n(SETUP) (30)\nN10 G01 X1.5 Y-2. (40)\n"
                          "N20 X3. (50)\nN30 M30 (60)\n% (70)\n");
        // Punch in the Send script sends the program; the button does not send it again.
        QTest::newRow("punch once") << QByteArray("Output \"(S)\"\nPunch\n") << QByteArray()
                                    << QByteArray("(S)") + kProgram;
        // ScriptReset ends a run as its end would: the Send script's bytes go out before
        // the program, and the Output script's line goes out and the send goes on.
        QTest::newRow("script reset")
            << QByteArray("Output \"(S)\"\nScriptReset\nOutput \"(LOST)\"\n")
            << QByteArray("SetIOLine GetIOLine & \" R\"\nScriptReset\nSetIOLine \"\"\n")
            << QByteArray("(S)% R\nO1000 R\n(SETUP) R\nN10 G01 X1.5 Y-2. R\nN20 X3. R\n"
                          "N30 M30 R\n% R\n");
        // Global9 = 999: a by-character send starts at the caret line.
        QTest::newRow("start at caret")
            << QByteArray("Global9 = 999\n") << QByteArray() << QByteArray("N20 X3.\nN30 M30\n%\n");
    }
    void send_scripts_on_the_line() {
        QFETCH(QByteArray, sendScript);
        QFETCH(QByteArray, outputScript);
        QFETCH(QByteArray, expected);
        PtyPair line;
        QVERIFY(line.ok());
        QByteArray extra = "SendEvent=" + script("send.pcu", sendScript).toUtf8() + "\r\n";
        if (!outputScript.isEmpty())
            extra += "OutputFilter=" + script("out.pcu", outputScript).toUtf8() + "\r\n";
        auto w = make(line.slave_path(), extra);
        QVERIFY(w);
        QVERIFY(load(*w, kProgram));
        w->editor()->set_caret_line(5);
        w->SendButtonClick();
        QTRY_VERIFY_WITH_TIMEOUT(notes_.contains("Finished Sending") && !w->state().sending, 20000);
        // In 300 ms a second send would be under way.
        QCOMPARE(sent_on(line, expected, 300), expected);
        QVERIFY(box_.shown.empty());
    }

    // A run-time error in the middle of a send: reported with the file and the line, the
    // send ends there (nothing more goes out), the controls come back, and the next send
    // goes out whole.
    void a_script_error_ends_the_send_cleanly() {
        PtyPair line;
        QVERIFY(line.ok());
        const QString out = script("out.pcu", "x = 1\n"
                                              "If InStr(GetIOLine, \"N20\") > 0 Then y = x / 0\n");
        auto w = make(line.slave_path(), "OutputFilter=" + out.toUtf8() + "\r\n");
        QVERIFY(w);
        QVERIFY(load(*w, kProgram));
        w->SendButtonClick();
        QTRY_VERIFY_WITH_TIMEOUT(!w->state().sending, 20000);
        QTRY_COMPARE(w->status_text(), QString("Send Cancelled"));
        QCOMPARE(box_.shown.size(), size_t(1));
        QCOMPARE(box_.shown[0].title, QString("Script Error"));
        QVERIFY2(box_.shown[0].body.contains("out.pcu line 2: Division by zero"),
                 qPrintable(box_.shown[0].body));
        const QByteArray before_the_error = "%\nO1000\n(SETUP)\nN10 G01 X1.5 Y-2.\n";
        QCOMPARE(sent_on(line, before_the_error, 200), before_the_error);

        QVERIFY(write_file(out, "SetIOLine GetIOLine\n"));
        w->SendButtonClick();
        QTRY_COMPARE_WITH_TIMEOUT(w->status_text(), QString("Finished Sending"), 20000);
        QCOMPARE(sent_on(line, kProgram, 200), kProgram);
    }

    // A missing Receive script gives the message and the receive still starts; the Input
    // script changes what is stored, and runs once at load, once a line and once at the end.
    void input_script_and_missing_receive_script() {
        MachineHarness machine;
        QVERIFY(write_file(dir_.filePath("tape.nc"), kProgram));
        QVERIFY(machine.start({"send", dir_.filePath("tape.nc"), "--baud", "115200", "--data-bits",
                               "8", "--parity", "N", "--stop-bits", "1", "--eob", "lf", "--dc4",
                               "--wait", "open", "--start-delay", "300", "--timeout", "20000"}));
        const QString in = script("in.pcu", "Global1 = Global1 + 1\n"
                                            "If IsFirstLine And GetIOLine = \"\" Then\n"
                                            "  Print \"load\"\n"
                                            "ElseIf GetIOLine = \"\" Then\n"
                                            "  Print \"end \" & Global1\n"
                                            "  SavePrint \"runs.txt\"\n"
                                            "Else\n"
                                            "  SetIOLine Replace(GetIOLine, \"X\", \"U\")\n"
                                            "End If\n");
        auto w =
            make(machine.line_path(), "EndChar20=1\r\nReceiveEvent=" + data().toUtf8() +
                                          "missing.pcu\r\nInputFilter=" + in.toUtf8() + "\r\n");
        QVERIFY(w);
        w->scripts().io_line.clear();
        w->ReceiveButtonClick();
        QCOMPARE(box_.shown.size(), size_t(1));
        QCOMPARE(box_.shown[0].title, QString("Script Error"));
        QVERIFY(box_.shown[0].body.startsWith("Cannot load " + data() + "missing.pcu"));
        QCOMPARE(box_.shown[0].type, 5);
        QTRY_COMPARE_WITH_TIMEOUT(w->status_text(), QString("Finished Receiving"), 15000);
        QString expected = QString::fromLatin1(kProgram);
        expected.replace('X', 'U');
        QCOMPARE(w->editor()->text() + "\n", expected);
        // 1 at load + 7 lines + 1 at the end.
        QFile runs(data() + "runs.txt");
        QVERIFY(runs.open(QIODevice::ReadOnly));
        QCOMPARE(runs.readAll(), QByteArray("load\r\nend 9\r\n"));
        machine.wait_for_exit(5000);
    }

    // A script that never ends, in each hook, is halted by Escape or by Cancel; it is
    // reported, and the next transfer works.
    void an_endless_script_is_halted_data() {
        QTest::addColumn<Hook>("hook");
        QTest::addColumn<Halt>("how");
        QTest::addColumn<QByteArray>("source");
        const std::pair<const char*, Hook> hooks[] = {{"send", Hook::Send},
                                                      {"output", Hook::Output},
                                                      {"receive", Hook::Receive},
                                                      {"input", Hook::Input}};
        for (const auto& [name, hook] : hooks) {
            QTest::addRow("%s, loop, escape", name)
                << hook << Halt::Escape << QByteArray("Do\nx = x + 1\nLoop\n");
            QTest::addRow("%s, wait for hours, escape", name)
                << hook << Halt::Escape << QByteArray("Wait 36000000\n");
            QTest::addRow("%s, loop, cancel", name)
                << hook << Halt::Cancel << QByteArray("Do\nx = x + 1\nLoop\n");
        }
    }
    void an_endless_script_is_halted() {
        QFETCH(Hook, hook);
        QFETCH(Halt, how);
        QFETCH(QByteArray, source);
        PtyPair line;
        QVERIFY(line.ok());
        // The Input script runs at load already: it loops only on a received line.
        const QByteArray body =
            hook == Hook::Input ? "If GetIOLine <> \"\" Then\n" + source + "End If\n" : source;
        const char* keys[] = {"SendEvent", "OutputFilter", "ReceiveEvent", "InputFilter"};
        const QByteArray key = keys[int(hook)];
        const QString path = script("endless.pcu", body);
        auto w = make(line.slave_path(), key + "=" + path.toUtf8() + "\r\n");
        QVERIFY(w);
        QVERIFY(load(*w, kProgram));
        bool halted = false;
        const auto poke = halt_when_running(*w, how, halted);
        if (hook == Hook::Send || hook == Hook::Output) {
            w->SendButtonClick();
        } else {
            w->ReceiveButtonClick();
            if (hook == Hook::Input)
                QVERIFY(line.send("N1 X1\n"));
        }
        QTRY_VERIFY_WITH_TIMEOUT(halted, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!w->scripts().running(), 20000);
        QVERIFY2(notes_.join('|').contains("Script halted: endless.pcu line"),
                 qPrintable(notes_.join('|')));
        QVERIFY(box_.shown.empty());

        // The next transfer: a send without that script goes out whole.
        w->ClearButtonClick();
        w->profiles().profile().SendEvent.clear();
        w->profiles().profile().OutputFilter.clear();
        w->profiles().profile().ReceiveEvent.clear();
        w->profiles().profile().InputFilter.clear();
        QTest::qWait(100);
        line.take();
        QVERIFY(load(*w, kProgram));
        w->SendButtonClick();
        QTRY_COMPARE_WITH_TIMEOUT(w->status_text(), QString("Finished Sending"), 20000);
        QCOMPARE(sent_on(line, kProgram, 200), kProgram);
    }

    // A script that raises an error or recurses without end, in each hook: reported
    // with its file and line, and the next transfer works.
    void a_failing_script_in_each_hook_is_reported_data() {
        QTest::addColumn<Hook>("hook");
        QTest::addColumn<QByteArray>("procedures");
        QTest::addColumn<QByteArray>("statement");
        QTest::addColumn<QString>("report");
        const std::pair<const char*, Hook> hooks[] = {{"send", Hook::Send},
                                                      {"output", Hook::Output},
                                                      {"receive", Hook::Receive},
                                                      {"input", Hook::Input}};
        for (const auto& [name, hook] : hooks) {
            QTest::addRow("%s, raise", name)
                << hook << QByteArray() << QByteArray("Err.Raise 1000, \"hook\", \"broken\"")
                << "failing.pcu line 1: broken";
            QTest::addRow("%s, recursion", name)
                << hook << QByteArray("Function F(n)\nF = F(n + 1)\nEnd Function\n")
                << QByteArray("x = F(1)") << "failing.pcu line 2: Out of stack space";
        }
    }
    void a_failing_script_in_each_hook_is_reported() {
        QFETCH(Hook, hook);
        QFETCH(QByteArray, procedures);
        QFETCH(QByteArray, statement);
        QFETCH(QString, report);
        PtyPair line;
        QVERIFY(line.ok());
        // The Input script runs at load already: it fails only on a received line.
        const QByteArray body = procedures +
                                (hook == Hook::Input ? "If GetIOLine <> \"\" Then " : "") +
                                statement + "\n";
        const char* keys[] = {"SendEvent", "OutputFilter", "ReceiveEvent", "InputFilter"};
        const QString path = script("failing.pcu", body);
        auto w =
            make(line.slave_path(), QByteArray(keys[int(hook)]) + "=" + path.toUtf8() + "\r\n");
        QVERIFY(w);
        QVERIFY(load(*w, kProgram));
        if (hook == Hook::Send || hook == Hook::Output) {
            w->SendButtonClick();
            QTRY_VERIFY_WITH_TIMEOUT(notes_.contains("Send Cancelled"), 20000);
        } else {
            w->ReceiveButtonClick();
            if (hook == Hook::Input) {
                QVERIFY(line.send("N1 X1\nN2 X2\n"));
                // Stored as received; the script is left out after its error.
                QTRY_COMPARE_WITH_TIMEOUT(w->editor()->line_count(), 2, 20000);
                QCOMPARE(w->editor()->text(), QString("N1 X1\nN2 X2"));
            }
        }
        QTRY_COMPARE_WITH_TIMEOUT(box_.shown.size(), size_t(1), 20000);
        QCOMPARE(box_.shown[0].title, QString("Script Error"));
        QVERIFY2(box_.shown[0].body.contains(report), qPrintable(box_.shown[0].body));
        QVERIFY(!w->scripts().running());

        w->ClearButtonClick();
        w->profiles().profile().SendEvent.clear();
        w->profiles().profile().OutputFilter.clear();
        QTest::qWait(100);
        line.take();
        QVERIFY(load(*w, kProgram));
        w->SendButtonClick();
        QTRY_VERIFY_WITH_TIMEOUT(notes_.contains("Finished Sending") && !w->state().sending, 20000);
        QCOMPARE(sent_on(line, kProgram, 200), kProgram);
    }

    // A utility script on the editor, its selection and the port.
    void utility_scripts_reach_the_editor_and_the_port() {
        PtyPair line;
        QVERIFY(line.ok());
        auto w = make(line.slave_path(), {});
        QVERIFY(w);
        QByteArray ten;
        for (int i = 1; i <= 10; ++i)
            ten += "N" + QByteArray::number(i) + " X" + QByteArray::number(i) + "\n";
        QVERIFY(load(*w, ten));
        w->editor()->select_lines(3, 5);
        w->run_utility_script(script("u1.pcu", "a = SelectStart & \",\" & SelectEnd\n"
                                               "Front \"/\"\n"
                                               "Offset \"X\", 10\n"
                                               "Note a & \" \" & SelectStart & \",\" & SelectEnd\n"
                                               "Output \"AB\"\n"
                                               "SendXon\n"));
        QVERIFY2(box_.shown.empty(), box_.shown.empty() ? "" : qPrintable(box_.shown[0].body));
        QCOMPARE(w->status_text(), QString("3,5 3,5"));
        QCOMPARE(w->editor()->line(2), QString("N2 X2"));
        QCOMPARE(w->editor()->line(3), QString("/N3 X13."));
        QCOMPARE(w->editor()->line(5), QString("/N5 X15."));
        QCOMPARE(w->editor()->line(6), QString("N6 X6"));
        QCOMPARE(line.take(3, 5000), QByteArray("AB\x11"));
        QTest::qWait(100);
        QCOMPARE(line.take(), QByteArray());

        w->run_utility_script(script("u2.pcu", "GotoLine 1000\nNote CurrentLineNum\n"
                                               "Note \"[\" & SendFile(\"\") & \"]\"\n"));
        QCOMPARE(w->editor()->caret_line(), 10);
        QCOMPARE(notes_.mid(notes_.size() - 2), QStringList({"10", "[False]"}));

        w->run_utility_script(script("u3.pcu", "x = SendFile(\"NOFILE\")\n"));
        QCOMPARE(box_.shown.size(), size_t(1));
        QCOMPARE(box_.shown[0].title, QString("Cant Open file:"));
        QCOMPARE(line.take(), QByteArray());

        // The list functions walk the folder the file list shows, as it shows it: a hidden
        // file is not walked.
        QDir(data()).mkpath("list/sub");
        write_file(data() + "list/.hidden.nc", "x");
        write_file(data() + "list/B.NC", "x");
        write_file(data() + "list/a.nc", "x");
        write_file(data() + "list/c.txt", "x");
        w->run_utility_script(script(
            "u4.pcu",
            "SetListFolder \"" + data().toUtf8() +
                "list\"\n"
                "ListFileFilter \"*.nc\"\n"
                "s = ListFileCount\n"
                "FirstListFile\n"
                "Do\n"
                "  s = s & \" \" & Mid(FileNameFromList, InStrRev(FileNameFromList, \"/\") + 1)\n"
                "  If IsLastListFile Then Exit Do\n"
                "  NextListFile\n"
                "Loop\n"
                "Note s\n"));
        QCOMPARE(w->status_text(), QString("3 a.nc B.NC"));

        // LoadFile fills the editor and names the reception's file, not the editor's file;
        // TriggerAutoSave names the file a reception is saved under.
        const QString editor_file = w->state().current_file;
        write_file(data() + "other.nc", "N5 X5\n");
        w->run_utility_script(script("u5.pcu", "LoadFile \"" + data().toUtf8() + "other.nc\"\n"));
        QCOMPARE(w->editor()->text(), QString("N5 X5"));
        QCOMPARE(w->state().current_file, editor_file);
        QCOMPARE(w->receive_engine().state().target_file_name, data() + "other.nc");
        w->run_utility_script(script("u6.pcu", "TriggerAutoSave \"SAVED\"\n"));
        QCOMPARE(w->receive_engine().state().target_file_name, data() + "SAVED.NC");
        box_.shown.clear();
        w->run_utility_script(
            script("u7.pcu", "x = 1\nLoadFile \"" + data().toUtf8() + "none.nc\"\n"));
        QCOMPARE(box_.shown.size(), size_t(1));
        QVERIFY2(box_.shown[0].body.contains("u7.pcu line 2: Cannot load"),
                 qPrintable(box_.shown[0].body));
        QCOMPARE(w->editor()->text(), QString("N5 X5"));
    }

    // ExecuteFile opens a document in the desktop's application for it (the opener gets
    // only its path), also one marked executable that the system cannot run, and starts a
    // program with the parameter as one argument.
    void execute_file_opens_documents_and_starts_programs() {
        QTemporaryDir bin;
        QVERIFY(bin.isValid());
        // Records its name and arguments in "<itself>-<last part of its first argument>.txt".
        const QByteArray recorder =
            "#!/bin/sh\n"
            "out=\"$0-$(basename \"$1\").txt\"\n"
            "{ echo \"$0\"; for a in \"$@\"; do echo \"$a\"; done; } > \"$out.part\"\n"
            "mv \"$out.part\" \"$out\"\n";
        for (const QString& name : {QString("xdg-open"), QString("tool")}) {
            QVERIFY(write_file(bin.filePath(name), recorder));
            QFile(bin.filePath(name))
                .setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                QFileDevice::ExeOwner);
        }
        QVERIFY(write_file(data() + "sheet.pdf", "%PDF"));
        QVERIFY(write_file(data() + "part.dxf", "0\nSECTION\n"));
        QFile(data() + "part.dxf")
            .setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                            QFileDevice::ExeOwner);
        const QByteArray path = qgetenv("PATH");
        const auto restore_path = qScopeGuard([&] { qputenv("PATH", path); });
        qputenv("PATH", bin.path().toLocal8Bit() + ':' + path);
        auto w = make("/dev/null", "");
        QVERIFY(w);
        w->run_utility_script(script("x1.pcu", "ExecuteFile \"" + data().toUtf8() +
                                                   "sheet.pdf\", \"/N MILL\"\n"
                                                   "ExecuteFile \"" +
                                                   bin.filePath("tool").toUtf8() +
                                                   "\", \"/N MILL\"\n"
                                                   "ExecuteFile \"" +
                                                   data().toUtf8() + "part.dxf\", \"x\"\n"));
        const QString opened_sheet = bin.filePath("xdg-open-sheet.pdf.txt");
        const QString opened_drawing = bin.filePath("xdg-open-part.dxf.txt");
        const QString started = bin.filePath("tool-N MILL.txt");
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(opened_sheet), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(opened_drawing), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(started), 30000);
        const QByteArray opener = bin.filePath("xdg-open").toUtf8() + "\n";
        QCOMPARE(read_file(opened_sheet), opener + data().toUtf8() + "sheet.pdf\n");
        QCOMPARE(read_file(opened_drawing), opener + data().toUtf8() + "part.dxf\n");
        QCOMPARE(read_file(started), bin.filePath("tool").toUtf8() + "\n/N MILL\n");
        QVERIFY(box_.shown.empty());
    }
};

QTEST_MAIN(TestMainWindowScripting)
#include "test_main_window_scripting.moc"
