// The script host without a window: loading hook scripts and what loading resets, the
// reports of load and run-time errors, halting a script that never ends, and the host
// functions that touch files, the port and the transfer flags, on the send engine over a
// fake port.
#include "core/program_launcher.h"
#include "scripting/script_host.h"
#include "support/test_files.h"

#include "../transfer/send_rig.h"

#include <QTemporaryDir>
#include <QtTest>

class TestScriptHost : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    std::unique_ptr<SendRig> rig_;
    std::unique_ptr<ScriptHost> host_;

    QString path(const QString& name) const { return dir_.filePath(name); }

    // A utility script: written to a file, loaded and run. True when it ran without error.
    bool run(const QByteArray& source) {
        static int n = 0;
        const QString p = path(QStringLiteral("u%1.pcu").arg(++n));
        return write_file(p, source) && host_->run_utility_script(p);
    }

private Q_SLOTS:
    void init() {
        rig_ = std::make_unique<SendRig>();
        rig_->ctx->data_folder = dir_.path() + "/";
        rig_->comm->comm_open();
        ScriptServices services;
        services.send_line_by_char = [this](const QByteArray& line) {
            rig_->engine->begin_external_send();
            return rig_->engine->punch_line_chars(line);
        };
        host_ = std::make_unique<ScriptHost>(*rig_->ctx, services);
        rig_->fake->clear_writes();
    }
    void cleanup() {
        host_.reset();
        rig_.reset();
    }

    // Loading resets the globals and the print buffer; the Input script runs once at
    // once, so that it can see the first-line flag.
    void loading_a_hook_resets_and_runs_the_input_script() {
        QVERIFY(write_file(path("in.pcu"), "Global2 = Global2 + 1\nPrint \"ran\"\n"));
        rig_->profile.InputFilter = path("in.pcu");
        host_->engine().set_global("Global1", basic::Variant(7));
        host_->print_buffer << "old";
        QVERIFY(host_->load_hook(HookSlot::Input));
        QCOMPARE(host_->engine().global("Global1").number(), 0.0);
        QCOMPARE(host_->engine().global("Global2").number(), 1.0);
        QCOMPARE(host_->print_buffer, QStringList{"ran"});
        QVERIFY(host_->loaded(HookSlot::Input));
        QVERIFY(!host_->loaded(HookSlot::Output));
    }

    void a_script_that_cannot_load_gives_the_message_data() {
        QTest::addColumn<QByteArray>("source"); // empty: no file at all
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("syntax error") << QByteArray("If x Then\nPrint 1\n");
    }
    void a_script_that_cannot_load_gives_the_message() {
        QFETCH(QByteArray, source);
        const QString p = path(source.isEmpty() ? "none.pcu" : "bad.pcu");
        if (!source.isEmpty())
            QVERIFY(write_file(p, source));
        rig_->profile.OutputFilter = p;
        QVERIFY(!host_->load_hook(HookSlot::Output));
        QVERIFY(!host_->loaded(HookSlot::Output));
        QCOMPARE(rig_->box.shown.size(), size_t(1));
        QCOMPARE(rig_->box.shown[0].title, QString("Script Error"));
        QVERIFY2(rig_->box.shown[0].body.startsWith("Cannot load " + p),
                 qPrintable(rig_->box.shown[0].body));
        QCOMPARE(rig_->box.shown[0].type, 5);
        // The line goes out unchanged when the hook is inactive.
        QCOMPARE(host_->output_line("N10 X1", false), std::optional<QByteArray>("N10 X1"));
    }

    // The Input script's run at load time fails: reported as a failed load, the mark as
    // the load set it.
    void a_failing_first_input_run_is_a_failed_load() {
        const QString p = path("in_bad.pcu");
        QVERIFY(write_file(p, "x = 1\ny = x / 0\n"));
        rig_->profile.InputFilter = p;
        QVERIFY(host_->load_hook(HookSlot::Input));
        QCOMPARE(rig_->box.shown.size(), size_t(1));
        QCOMPARE(rig_->box.shown[0].title, QString("Script Error"));
        QVERIFY2(rig_->box.shown[0].body.startsWith("Cannot load " + p),
                 qPrintable(rig_->box.shown[0].body));
        QCOMPARE(rig_->box.shown[0].type, 5);
    }

    // ScriptReset ends the run as if the script had reached its end: the hook keeps the
    // IO line the script set, the send goes on and the hook stays active. The operator's
    // Abort in a Stop box still stops the transfer.
    void script_reset_is_a_normal_end_of_the_run_data() {
        QTest::addColumn<int>("slot");
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<bool>("fails");
        const QByteArray reset("SetIOLine \"A\" & GetIOLine\nScriptReset\nSetIOLine \"lost\"\n");
        const QByteArray abort("SetIOLine \"A\" & GetIOLine\nStop \"no\"\nSetIOLine \"x\"\n");
        for (int slot : {int(HookSlot::Output), int(HookSlot::Input), int(HookSlot::Send)}) {
            QTest::addRow("reset, slot %d", slot) << slot << reset << false;
            QTest::addRow("abort, slot %d", slot) << slot << abort << true;
        }
    }
    void script_reset_is_a_normal_end_of_the_run() {
        QFETCH(int, slot);
        QFETCH(QByteArray, source);
        QFETCH(bool, fails);
        const QString p = path("hook.pcu");
        QVERIFY(write_file(p, source));
        rig_->box.answer = 2; // Cancel: Abort in the Stop box
        rig_->state.stop_request = false;
        switch (HookSlot(slot)) {
        case HookSlot::Output:
            rig_->profile.OutputFilter = p;
            QVERIFY(host_->start_of_send());
            if (fails) {
                QCOMPARE(host_->output_line("N1", false), std::nullopt);
            } else {
                QCOMPARE(host_->output_line("N1", false), std::optional<QByteArray>("AN1"));
                QCOMPARE(host_->output_line("N2", false), std::optional<QByteArray>("AN2"));
                QVERIFY(host_->loaded(HookSlot::Output));
            }
            break;
        case HookSlot::Input:
            rig_->profile.InputFilter = p;
            host_->start_of_receive();
            QCOMPARE(host_->input_line("N1"), QString(fails ? "N1" : "AN1"));
            QCOMPARE(host_->loaded(HookSlot::Input), !fails);
            break;
        case HookSlot::Send:
            rig_->profile.SendEvent = p;
            QCOMPARE(host_->start_of_send(), !fails);
            break;
        default:
            break;
        }
        QCOMPARE(rig_->state.stop_request, fails);
        if (!fails) {
            QVERIFY(host_->last_error().isEmpty());
            QVERIFY(rig_->box.shown.empty());
        }
    }

    // FileNameFromList names a file of the folder walked now, or nothing.
    void file_name_from_list_follows_the_folder() {
        QDir(dir_.path()).mkpath("a");
        QDir(dir_.path()).mkpath("b");
        QVERIFY(write_file(path("a/P1.NC"), "N1\n"));
        QByteArray source("SetListFolder \"$/a\"\nFirstListFile\nNote \"1:\" & FileNameFromList\n"
                          "SetListFolder \"$/b\"\nNote \"2:\" & FileNameFromList\n"
                          "FirstListFile\nNote \"3:\" & FileNameFromList\n"
                          "SetListFolder \"$/a\"\nFirstListFile\nListFileFilter \"*.XYZ\"\n"
                          "FirstListFile\nNote \"4:\" & FileNameFromList\n");
        source.replace("$", dir_.path().toUtf8());
        QVERIFY2(run(source), qPrintable(host_->last_error()));
        QCOMPARE(rig_->status.notes.mid(rig_->status.notes.size() - 4),
                 QStringList({"1:" + path("a/P1.NC"), "2:", "3:", "4:"}));
    }

    // Under the remote control nobody is at the screen: a script's box shows its whole text
    // on the status line and a question answers its safe choice, so no destructive branch
    // is taken that nobody agreed to.
    void boxes_under_remote_control_answer_safely_data() {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QString>("shown");  // on the status line
        QTest::addColumn<QString>("answer"); // the last note, "" for a halted run
        QTest::newRow("yes/no: No") << QByteArray("r = MsgBox(\"Delete O1234?\", vbYesNo)\n"
                                                  "If r = vbYes Then Print \"deleted\"\nNote r\n")
                                    << "Varnel: Delete O1234?"
                                    << "7";
        QTest::newRow("OK/Cancel: Cancel")
            << QByteArray("Note MsgBox(\"Overwrite?\", vbOKCancel, \"Files\")\n")
            << "Files: Overwrite?"
            << "2";
        QTest::newRow("abort/retry/ignore: Abort")
            << QByteArray("Note MsgBox(\"Probe failed\", vbAbortRetryIgnore)\n")
            << "Varnel: Probe failed"
            << "3";
        QTest::newRow("yes/no/cancel: Cancel")
            << QByteArray("Note MsgBox(\"Save?\", vbYesNoCancel)\n") << "Varnel: Save?"
            << "2";
        QTest::newRow("retry/cancel: Cancel")
            << QByteArray("Note MsgBox(\"Retry?\", vbRetryCancel)\n") << "Varnel: Retry?"
            << "2";
        QTest::newRow("OK only") << QByteArray("Note MsgBox(\"Done\")\n") << "Varnel: Done"
                                 << "1";
        QTest::newRow("InputBox: nothing typed")
            << QByteArray("Note \"[\" & InputBox(\"Part number?\", \"Ask\", \"O1\") & \"]\"\n")
            << "Ask: Part number?"
            << "[]";
        QTest::newRow("Stop: Abort")
            << QByteArray("Stop \"Tool 5 broken\"\nPrint \"went on\"\n") << "Warning: Tool 5 broken"
            << "";
    }
    void boxes_under_remote_control_answer_safely() {
        QFETCH(QByteArray, source);
        QFETCH(QString, shown);
        QFETCH(QString, answer);
        rig_->remote.use_internet_server = true;
        rig_->state.stop_request = false;
        const bool ok = run(source);
        QVERIFY(rig_->box.shown.empty());
        QVERIFY2(rig_->status.notes.contains(shown), qPrintable(rig_->status.notes.join('|')));
        QVERIFY(host_->print_buffer.isEmpty());
        if (answer.isEmpty()) {
            QVERIFY(!ok);
            QVERIFY(rig_->state.stop_request);
        } else {
            QVERIFY2(ok, qPrintable(host_->last_error()));
            QCOMPARE(rig_->status.notes.last(), answer);
        }
    }

    // A utility run while an Output or Input script is in use leaves it in use: the rest
    // of the transfer is still filtered.
    void a_utility_keeps_the_hook_in_use_data() {
        QTest::addColumn<int>("slot");
        QTest::newRow("output") << int(HookSlot::Output);
        QTest::newRow("input") << int(HookSlot::Input);
    }
    void a_utility_keeps_the_hook_in_use() {
        QFETCH(int, slot);
        QVERIFY(write_file(path("hook.pcu"), "SetIOLine \"F\" & GetIOLine\n"));
        const auto filtered = [this, slot](const QByteArray& line) {
            if (HookSlot(slot) == HookSlot::Output)
                return host_->output_line(line, false).value_or("(skipped)");
            return host_->input_line(QString::fromLatin1(line)).toLatin1();
        };
        if (HookSlot(slot) == HookSlot::Output) {
            rig_->profile.OutputFilter = path("hook.pcu");
            QVERIFY(host_->start_of_send());
        } else {
            rig_->profile.InputFilter = path("hook.pcu");
            host_->start_of_receive();
        }
        QCOMPARE(filtered("N1"), QByteArray("FN1"));
        QVERIFY(run("Print \"utility\"\n"));
        QCOMPARE(host_->print_buffer, QStringList{"utility"});
        QVERIFY(host_->loaded(HookSlot(slot)));
        QCOMPARE(filtered("N2"), QByteArray("FN2"));
        // A utility that fails to load leaves the hook in use too.
        QVERIFY(write_file(path("broken.pcu"), "If x Then\n"));
        QVERIFY(!host_->run_utility_script(path("broken.pcu")));
        QCOMPARE(filtered("N3"), QByteArray("FN3"));
    }

    // ExecuteFile hands Param over as one argument: an empty one too, and a quote inside
    // it stays part of it.
    void execute_file_passes_param_as_one_argument_data() {
        QTest::addColumn<QByteArray>("param");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("plain") << QByteArray("\"/N MILL\"") << QStringList{"/N MILL"};
        QTest::newRow("empty") << QByteArray("\"\"") << QStringList{""};
        QTest::newRow("left out") << QByteArray() << QStringList{""};
        QTest::newRow("quote inside")
            << QByteArray("\"say \"\"hi\"\" now\"") << QStringList{"say \"hi\" now"};
        QTest::newRow("quote at the end") << QByteArray("\"5\"\"\"") << QStringList{"5\""};
    }
    void execute_file_passes_param_as_one_argument() {
        QFETCH(QByteArray, param);
        QFETCH(QStringList, arguments);
        QStringList got{"(not started)"};
        host_->services().start_program = [&got](const QString&, const QString& parameters,
                                                 const QString&) {
            got = varnel::split_parameter_text(parameters);
            return true;
        };
        QVERIFY2(run("ExecuteFile \"/bin/tool\"" + (param.isEmpty() ? "" : ", " + param) + "\n"),
                 qPrintable(host_->last_error()));
        QCOMPARE(got, arguments);
    }

    // FormatNumber with one argument is the NC form; with the decimals it is the
    // language's own, which the NC form must not hide.
    void format_number_by_argument_count() {
        QVERIFY2(run("Note FormatNumber(10.5) & \"|\" & FormatNumber(1234.5678, 1) & \"|\" & "
                     "FormatNumber(5, 0)\n"),
                 qPrintable(host_->last_error()));
        QCOMPARE(rig_->status.notes.last(), QString("10.5|1,234.6|5"));
    }

    // A run-time error ends the run and is reported with the file and line; an infinite
    // loop, a Wait of hours and endless recursion are ended by a stop request (as Escape
    // and Stop give) or by the stack bound, and reported.
    void a_failing_or_endless_script_is_reported_data() {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<bool>("stop");
        QTest::addColumn<QString>("report");
        QTest::newRow("raise") << QByteArray("x = 1\nErr.Raise 5, \"x\", \"bad value\"\n") << false
                               << "line 2: bad value";
        QTest::newRow("division") << QByteArray("x = 1\n\ny = x / 0\n") << false << "line 3: ";
        QTest::newRow("recursion")
            << QByteArray("Sub R(n)\nR n + 1\nEnd Sub\nR 1\n") << false << "Out of stack space";
        QTest::newRow("endless loop")
            << QByteArray("Do\nx = x + 1\nLoop\n") << true << "Script halted";
        QTest::newRow("wait for hours")
            << QByteArray("Wait 36000000\nPrint \"after\"\n") << true << "Script halted";
    }
    void a_failing_or_endless_script_is_reported() {
        QFETCH(QByteArray, source);
        QFETCH(bool, stop);
        QFETCH(QString, report);
        if (stop) // handled at the script's first pass through the event loop
            QMetaObject::invokeMethod(
                host_.get(), [this] { host_->request_stop(); }, Qt::QueuedConnection);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!run(source));
        QVERIFY(clock.elapsed() < 60000);
        QVERIFY2(host_->last_error().contains(report), qPrintable(host_->last_error()));
        QVERIFY(host_->print_buffer.isEmpty());
        if (!stop) {
            QCOMPARE(rig_->box.shown.size(), size_t(1));
            QCOMPARE(rig_->box.shown[0].title, QString("Script Error"));
            QVERIFY(rig_->box.shown[0].body.contains(".pcu line "));
        } else {
            QVERIFY(rig_->box.shown.empty());
        }
        // The next run works.
        QVERIFY(run("Print \"next\"\n"));
        QCOMPARE(host_->print_buffer, QStringList{"next"});
    }

    // The file functions on paths that exist and that do not: failures are run-time
    // errors of the script, with its line.
    void file_functions_on_good_and_bad_paths_data() {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QString>("file");       // relative to the temporary folder
        QTest::addColumn<QByteArray>("content"); // expected; empty with an error
        QTest::addColumn<QString>("error");
        QTest::newRow("create, write, close")
            << QByteArray("CreateFile \"$/out.txt\"\nWriteToFile \"A1\"\nWriteToFile \"B\"\n"
                          "CloseFile\n")
            << "out.txt" << QByteArray("A1\r\nB\r\n") << QString();
        QTest::newRow("create empties") << QByteArray("CreateFile \"$/old.txt\"\nCloseFile\n")
                                        << "old.txt" << QByteArray() << QString();
        QTest::newRow("create in a missing folder")
            << QByteArray("x = 1\nCreateFile \"$/no/such/out.txt\"\n") << "" << QByteArray()
            << "line 2: Cannot create";
        QTest::newRow("open a missing file") << QByteArray("OpenFile \"$/none.txt\"\n") << ""
                                             << QByteArray() << "line 1: File not found";
        QTest::newRow("write to a file opened for reading")
            << QByteArray("OpenFile \"$/old.txt\"\nWriteToFile \"x\"\n") << "" << QByteArray()
            << "line 2: The script file is open for reading";
        QTest::newRow("write with no file") << QByteArray("CloseFile\nWriteToFile \"x\"\n") << ""
                                            << QByteArray() << "line 2: No script file is open";
        QTest::newRow("save print in the data folder")
            << QByteArray("Print \"a\"\nPrint \"b\"\nSavePrint \"report.txt\"\n") << "report.txt"
            << QByteArray("a\r\nb\r\n") << QString();
        QTest::newRow("save print to a path")
            << QByteArray("Print \"c\"\nSavePrint \"$/sub/r.txt\"\n") << "sub/r.txt"
            << QByteArray("c\r\n") << QString();
        QTest::newRow("save print into a missing folder")
            << QByteArray("Print \"c\"\nSavePrint \"$/no/such/r.txt\"\n") << "" << QByteArray()
            << "line 2: Cannot write";
        QTest::newRow("append keeps what was there")
            << QByteArray("AppendFile \"$/old.txt\"\nWriteToFile \"new\"\nCloseFile\n"
                          "AppendFile \"$/old.txt\"\nWriteToFile \"newer\"\nCloseFile\n")
            << "old.txt" << QByteArray("old\nnew\r\nnewer\r\n") << QString();
        QTest::newRow("append makes a missing file")
            << QByteArray("AppendFile \"$/log.txt\"\nWriteToFile \"O1234\"\nCloseFile\n")
            << "log.txt" << QByteArray("O1234\r\n") << QString();
        QTest::newRow("append in a missing folder")
            << QByteArray("x = 1\nAppendFile \"$/no/such/log.txt\"\n") << "" << QByteArray()
            << "line 2: Cannot open";
        QTest::newRow("clear print")
            << QByteArray("Print \"a\"\nClearPrint\nPrint \"z\"\nSavePrint \"p.txt\"\n") << "p.txt"
            << QByteArray("z\r\n") << QString();
    }
    void file_functions_on_good_and_bad_paths() {
        QFETCH(QByteArray, source);
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(QString, error);
        QVERIFY(write_file(path("old.txt"), "old\n"));
        QDir(dir_.path()).mkpath("sub");
        source.replace("$", dir_.path().toUtf8());
        const bool ok = run(source);
        host_->script_file.close();
        if (error.isEmpty()) {
            QVERIFY2(ok, qPrintable(host_->last_error()));
            QCOMPARE(read_file(path(file)), content);
        } else {
            QVERIFY(!ok);
            QVERIFY2(host_->last_error().contains(error), qPrintable(host_->last_error()));
        }
    }

    // Bytes for the port: exactly what the script says, nothing added.
    void port_functions_write_exact_bytes_data() {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("Output") << QByteArray("Output \"AB\"\n") << QByteArray("AB");
        QTest::newRow("SendXon") << QByteArray("SendXon\n") << QByteArray("\x11");
        QTest::newRow("SendXoff") << QByteArray("SendXoff\n") << QByteArray("\x13");
        QTest::newRow("Output Latin-1") << QByteArray("Output Chr(176) & \"C\"\n")
                                        << QByteArray("\xB0"
                                                      "C");
        QTest::newRow("SendFile empty") << QByteArray("Note SendFile(\"\")\n") << QByteArray();
    }
    void port_functions_write_exact_bytes() {
        QFETCH(QByteArray, source);
        QFETCH(QByteArray, bytes);
        QVERIFY2(run(source), qPrintable(host_->last_error()));
        QTest::qWait(20);
        QCOMPARE(rig_->fake->written(), bytes);
        QVERIFY(rig_->box.shown.empty());
    }

    void send_file_sends_lines_or_reports_a_missing_file() {
        rig_->profile.DefaultSaveDir = dir_.path() + "/";
        rig_->profile.DefaultExt = ".NC";
        rig_->profile.EOB = 2;            // LF
        rig_->state.clear_to_send = true; // the machine has said XON
        QVERIFY(write_file(path("PART.NC"), "N1 X1\r\nN2 X2\r\n"));
        QVERIFY(run("Note SendFile(\"PART\")\n"));
        QTRY_VERIFY(rig_->fake->written().contains("N2 X2"));
        QCOMPARE(rig_->status.notes.last(), QString("True"));
        QVERIFY(rig_->box.shown.empty());

        rig_->fake->clear_writes();
        rig_->box.answer = 2; // Cancel
        QVERIFY(run("Note SendFile(\"MISSING\")\n"));
        QCOMPARE(rig_->status.notes.last(), QString("False"));
        QCOMPARE(rig_->box.shown.size(), size_t(1));
        QCOMPARE(rig_->box.shown[0].title, QString("Cant Open file:"));
        QCOMPARE(rig_->box.shown[0].body, path("MISSING.NC"));
        QVERIFY(rig_->state.stop_request);
        QCOMPARE(rig_->fake->written(), QByteArray());
    }

    // Flags, the editor, "end", the spreadsheet.
    void editor_and_flag_functions() {
        for (int i = 1; i <= 10; ++i)
            rig_->text.append_line(QStringLiteral("N%1").arg(i * 10));
        rig_->state.last_line = false;
        QVERIFY(run("Note IsLastLine\n"));
        QVERIFY(rig_->box.shown.empty());
        rig_->state.last_line = true;
        QVERIFY(run("Note IsLastLine\nNote IsLastLine\n"));
        QCOMPARE(rig_->box.shown.size(), size_t(2)); // the box each time
        QCOMPARE(rig_->box.shown[0].body, QString("end"));

        QVERIFY(run("GotoLine 1000\nNote CurrentLineNum & \"|\" & CurrentLine\n"));
        QCOMPARE(rig_->status.notes.last(), QString("10|N100"));
        QVERIFY(run("GotoLine -5\nInsertLine \"(NEW)\"\nNote LineCount & \"|\" & GetLine(1) & "
                    "\"|\" & CurrentLine\n"));
        QCOMPARE(rig_->status.notes.last(), QString("11|(NEW)|N10"));

        QVERIFY(run("ExcelAdd 1, 1, \"x\"\nNote \"[\" & ExcelGet(1, 1) & \"]\"\n"));
        QCOMPARE(rig_->status.notes.mid(rig_->status.notes.size() - 3),
                 QStringList({"Cannot Find Excel", "Cannot Find Excel", "[]"}));

        rig_->text.clear();
        QVERIFY(run("GotoLine 3\nNote \"[\" & CurrentLine & \"]\" & LineCount\n"));
        QCOMPARE(rig_->status.notes.last(), QString("[]0"));
    }
};

QTEST_GUILESS_MAIN(TestScriptHost)
#include "test_script_host.moc"
