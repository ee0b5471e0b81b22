// What a send takes from the program: loops and subprograms, the operator's click in the
// editor, the output script, blank lines, direct files and tape leaders; on a fake port.

#include "send_rig.h"

#include "i18n/text_table.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {} // namespace

class TestSendProgram : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { set_default_texts(); }

    // Loops by both methods, subprograms by character only; the machine gets a flat
    // program.
    void program_flow_data() {
        QTest::addColumn<bool>("byLine");
        QTest::addColumn<bool>("subprograms");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("sent");
        const QStringList loop{"%", "N100 X1", "N110 X2", "(LOOP 100,2)", "M30", "%"};
        const QStringList looped{"%",       "N100 X1", "N110 X2", "N100 X1", "N110 X2",
                                 "N100 X1", "N110 X2", "M30",     "%"};
        QTest::newRow("loop by char") << false << false << loop << looped;
        QTest::newRow("loop by line") << true << false << loop << looped;
        const QStringList subs{"%",   "O1",    "G0 X1", "M98 P1000", "G0 X2",
                               "M30", "O1000", "G1 Y1", "M99",       "%"};
        QTest::newRow("subprogram by char")
            << false << true << subs << QStringList{"%", "O1", "G0 X1", "G1 Y1", "G0 X2", "M30"};
        QTest::newRow("subprograms not expanded by line") << true << true << subs << subs;
        QTest::newRow("subprograms off") << false << false << subs << subs;
    }
    void program_flow() {
        QFETCH(bool, byLine);
        QFETCH(bool, subprograms);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, sent);
        SendRig rig;
        rig.profile.SendByLine = byLine ? 1 : 0;
        rig.profile.UseSubprograms = subprograms;
        rig.text.set_text(lines.join('\n'));
        rig.engine->SendButtonClick();
        QTRY_VERIFY_WITH_TIMEOUT(!rig.state.sending, 5000);
        QCOMPARE(rig.sent(), crlf(sent) + dc4);
        QCOMPARE(rig.status.last_note(), QStringLiteral("Finished Sending"));
    }

    // A loop or subprogram error: its message, then the send ends with its end steps.
    void program_flow_errors_data() {
        QTest::addColumn<bool>("byLine");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<QString>("end");
        const QStringList missing_block{"N10 X1", "(LOOP 999,2)", "M30"};
        QTest::newRow("loop block missing by char")
            << false << missing_block << "Block 999,2 not found\r\nin (LOOP 999,2)"
            << "" << QStringList{"N10 X1"} << "Finished Sending";
        QTest::newRow("loop block missing by line")
            << true << missing_block << "Block 999,2 not found"
            << "in (LOOP 999,2)" << QStringList{"N10 X1"} << "Finished Sending";
        QTest::newRow("subprogram missing")
            << false << QStringList{"O1", "M98 P1000", "M30"} << "Subprogram 1000 not found"
            << "in M98 P1000" << QStringList{"O1"} << "Send Cancelled";
        QTest::newRow("return without call")
            << false << QStringList{"O1", "M99", "M30"} << "Can't Return From Subprogram 0"
            << "in M99" << QStringList{"O1"} << "Finished Sending";
    }
    void program_flow_errors() {
        QFETCH(bool, byLine);
        QFETCH(QStringList, lines);
        QFETCH(QString, title);
        QFETCH(QString, body);
        QFETCH(QStringList, sent);
        QFETCH(QString, end);
        SendRig rig;
        rig.profile.SendByLine = byLine ? 1 : 0;
        rig.profile.UseSubprograms = true;
        rig.profile.AfterString = "%";
        rig.text.set_text(lines.join('\n'));
        rig.engine->SendButtonClick();
        QTRY_VERIFY_WITH_TIMEOUT(!rig.state.sending, 5000);
        QCOMPARE(rig.box.shown.size(), size_t(1));
        QCOMPARE(rig.box.shown[0].title, title);
        QCOMPARE(rig.box.shown[0].body, body);
        QCOMPARE(rig.sent(), crlf(sent) + dc4 + "%");
        QCOMPARE(rig.status.last_note(), end);
    }

    // "(LOOP 100,0)" repeats until the operator stops it, and the stop works.
    void endless_loop_until_cancelled_data() { add_methods(); }
    void endless_loop_until_cancelled() {
        QFETCH(bool, byLine);
        SendRig rig;
        rig.profile.SendByLine = byLine ? 1 : 0;
        rig.text.set_text("N100 X1\nN110 X2\n(LOOP 100,0)\nM30");
        const QByteArray block = crlf({"N100 X1", "N110 X2"});
        rig.at_byte(block.size() * 20 + 3, [&] { rig.state.stop_request = true; });
        rig.engine->SendButtonClick();
        QTRY_VERIFY_WITH_TIMEOUT(rig.status.notes.contains("Send Cancelled"), 5000);
        QTest::qWait(20);
        QCOMPARE(rig.sent(), block.repeated(21).left(block.size() * 20 + 3));
        QVERIFY(!rig.engine->loop_timer_active());
    }

    // A click in the editor during a send moves it: it continues after the line clicked.
    void click_in_the_editor_data() { add_methods(); }
    void click_in_the_editor() {
        QFETCH(bool, byLine);
        SendRig rig;
        rig.profile.SendByLine = byLine ? 1 : 0;
        const QStringList lines{"L1", "L2", "L3", "L4", "L5", "L6", "L7", "L8"};
        rig.text.set_text(lines.join('\n'));
        // In the middle of line 2, the operator clicks line 5.
        rig.at_byte(5, [&] { rig.state.current_line = 5; });
        rig.engine->SendButtonClick();
        QTRY_VERIFY_WITH_TIMEOUT(!rig.state.sending, 5000);
        QCOMPARE(rig.sent(), crlf({"L1", "L2", "L6", "L7", "L8"}) + dc4);
        // The editor showed every line taken as the active line, the last at the end.
        QCOMPARE(rig.text.active_line(), 8);
    }

    // The output script rewrites or drops lines; a line it empties is dropped with "Strip
    // Blank Lines" and sent empty without. Blank editor lines are skipped with the option.
    void output_hook_and_blank_lines_data() {
        QTest::addColumn<bool>("byLine");
        QTest::addColumn<bool>("strip");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("by char, strip") << false << true << crlf({"G0 X1", "M30"});
        QTest::newRow("by line, strip") << true << true << crlf({"G0 X1", "M30"});
        QTest::newRow("by char, keep") << false << false << crlf({"G0 X1", "", "", "M30"});
    }
    void output_hook_and_blank_lines() {
        QFETCH(bool, byLine);
        QFETCH(bool, strip);
        QFETCH(QByteArray, expected);
        SendRig rig;
        rig.profile.SendByLine = byLine ? 1 : 0;
        rig.profile.StripBlankLines = strip;
        rig.text.set_text("g0 x1\nDROP\nEMPTY\n\nm30");
        QList<QByteArray> seen;
        bool first_line_at_second = true;
        rig.engine->output_line_hook = [&](const QByteArray& line) -> std::optional<QByteArray> {
            if (seen.size() == 1)
                first_line_at_second = rig.state.first_line;
            seen.append(line);
            if (line == "DROP")
                return std::nullopt;
            if (line == "EMPTY")
                return QByteArray();
            return line.toUpper();
        };
        rig.engine->SendButtonClick();
        QTRY_VERIFY_WITH_TIMEOUT(!rig.state.sending, 5000);
        QCOMPARE(rig.sent(), expected + dc4);
        QCOMPARE(seen.size(), strip ? 4 : 5);
        QVERIFY(!first_line_at_second);
    }

    // A character the single-byte line cannot carry becomes "?"; a NUL in the text goes
    // out as the byte 0.
    void editor_text_to_bytes() {
        SendRig rig;
        rig.profile.SendChar20 = false;
        rig.text.set_text(QString("N1 X") + QChar(0) + QString::fromUtf8("1 (é€)"));
        rig.engine->SendButtonClick();
        QCOMPARE(rig.sent(), QByteArray("N1 X\0"
                                        "1 (\xE9?)\r\n",
                                        13));
    }

    // "Send Text" streams a file: its lines go out as they are in the file, the progress
    // shows every 500 characters by character and every 2000 by line, the end reads
    // "Finished Sending Direct", and the next Send is one of the editor again.
    void direct_file_data() {
        QTest::addColumn<bool>("byLine");
        QTest::addColumn<int>("step");
        QTest::newRow("by char") << false << 500;
        QTest::newRow("by line") << true << 2000;
    }
    void direct_file() {
        QFETCH(bool, byLine);
        QFETCH(int, step);
        QTemporaryDir dir;
        const QString path = dir.filePath("part.nc");
        QByteArray file;
        QStringList lines;
        for (int i = 0; i < 200; ++i) // 200 lines of 25 characters: 5000 characters
            lines << QString("N%1 G01 X1.2345 Y2.3456").arg(i, 4, 10, QChar('0'));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // LF and CR/LF line ends alike, and no line end after the last line.
            for (int i = 0; i < lines.size(); ++i)
                f.write(lines[i].toLatin1() +
                        (i % 2 ? "\r\n" : (i + 1 < lines.size() ? "\n" : "")));
        }
        SendRig rig;
        rig.profile.SendByLine = byLine ? 1 : 0;
        rig.text.set_text("EDITOR LINE");
        QString shown;
        rig.engine->show_direct_file = [&](const QString& p) { shown = p; };

        rig.engine->send_text(path);
        QTRY_VERIFY_WITH_TIMEOUT(!rig.state.sending, 10000);
        QCOMPARE(shown, path);
        QCOMPARE(rig.text.line_count(), 0);
        QCOMPARE(rig.sent(), crlf(lines) + dc4);
        QCOMPARE(rig.status.notes.first(), QStringLiteral("Sending Data Direct"));
        QCOMPARE(rig.status.last_note(), QStringLiteral("Finished Sending Direct"));
        QVERIFY(!rig.state.direct_file);

        QList<int> counts;
        for (const QString& n : rig.status.notes) {
            if (n.startsWith("Sent "))
                counts << n.section(' ', 1, 1).toInt();
        }
        QCOMPARE(counts.size(), 5000 / (step + 25));
        int mark = 0;
        for (int c : counts) {
            QVERIFY(c - mark > step && c - mark <= step + 25);
            mark = c;
        }

        rig.fake->clear_writes();
        rig.text.set_text("G0 X1");
        rig.engine->SendButtonClick();
        QTRY_VERIFY_WITH_TIMEOUT(!rig.state.sending, 5000);
        QCOMPARE(rig.sent(), crlf({"G0 X1"}) + dc4);
    }

    // Files a program should not be, streamed anyway: NUL bytes and a line of 2 MB go
    // through unchanged.
    void direct_file_bad_input() {
        QTemporaryDir dir;
        const QString path = dir.filePath("odd.nc");
        const QByteArray huge(2 * 1024 * 1024, 'X');
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray("N1\0X1\n", 6) + huge + "\nM30");
        }
        SendRig rig;
        rig.status.written = nullptr; // the output is too big to join at every note
        rig.profile.SendByLine = 1;
        rig.profile.CommHandshake = 1; // one write per line
        rig.engine->send_text(path);
        QTRY_VERIFY_WITH_TIMEOUT(!rig.state.sending, 20000);
        QCOMPARE(rig.sent(), QByteArray("N1\0X1\r\n", 7) + huge + "\r\nM30\r\n" + dc4);
    }

    // A file that cannot be opened is reported; no send starts.
    void direct_file_missing() {
        SendRig rig;
        rig.text.set_text("G0 X1");
        rig.engine->send_text("/nonexistent/part.nc");
        QCOMPARE(rig.box.shown.size(), size_t(1));
        QVERIFY(rig.box.shown[0].title.contains("/nonexistent/part.nc"));
        QVERIFY(!rig.controls.busy);
        QVERIFY(!rig.state.direct_file);
        QCOMPARE(rig.text.line_count(), 1);
        QCOMPARE(rig.sent(), QByteArray());
    }

    // Escape or Cancel during a direct-file send: the file is closed.
    void direct_file_cancelled() {
        QTemporaryDir dir;
        const QString path = dir.filePath("part.nc");
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray("G0 X1\n").repeated(100));
        }
        SendRig rig;
        rig.at_byte(20, [&] { rig.escape_now = true; });
        rig.engine->send_text(path);
        QCOMPARE(rig.sent().size(), qsizetype(20));
        QCOMPARE(rig.status.last_note(), QStringLiteral("Finished Sending Direct"));
        QVERIFY(!rig.state.direct_file);
    }

    // Blank tape: ten NULs per inch, a byte per write, none in ASCII. Readable leader: the
    // letters' columns and a gap after each, in every code format; Escape stops it before
    // the next letter and reports a finished send.
    void leaders() {
        SendRig rig;
        rig.comm->comm_open();
        rig.profile.PunchType = FORMAT_ISO;
        rig.engine->punch_leader_proc(3);
        QCOMPARE(rig.sent(), QByteArray(30, '\0'));
        QCOMPARE(rig.fake->writes().size(), size_t(30));

        rig.fake->clear_writes();
        rig.profile.PunchType = FORMAT_ASCII;
        rig.engine->punch_leader_proc(3);
        QCOMPARE(rig.sent(), QByteArray());

        rig.engine->punch_man_readable("HI");
        QCOMPARE(rig.sent(), QByteArray::fromHex("FF080808FF00FF00"));

        rig.fake->clear_writes();
        rig.at_byte(6, [&] { rig.escape_now = true; });
        rig.engine->punch_man_readable("HI");
        QCOMPARE(rig.sent(), QByteArray::fromHex("FF080808FF00"));
        QCOMPARE(rig.status.last_note(), QStringLiteral("Finished Sending"));
        QVERIFY(!rig.state.stop_request);
    }
};

QTEST_GUILESS_MAIN(TestSendProgram)
#include "test_send_program.moc"
