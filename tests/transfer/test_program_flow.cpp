/*
 * Checks which lines of a program are sent, and in what order, when loops and subprogram calls
 * redirect the send. Lines go one at a time to ProgramFlow::handle, which answers whether to send
 * the line, jump or end, and which line comes next. Most tests run a whole program through
 * run_send and compare the lines sent and any end message; the block search tests look at a single
 * jump through loop_target. One flow object has to serve a whole run, since loop counts and return
 * positions carry over from line to line. The number list reader is tested directly.
 */
#include "editing/program_text.h"
#include "i18n/text_table.h"
#include "transfer/number_list.h"
#include "transfer/program_flow.h"

#include <QtTest>

namespace {

// What the machine receives when a program is sent through ProgramFlow, and how the send
// ended. The loop mirrors the send engine's editor path: every line is handed to the flow
// first; a jump continues without writing, an end stops the send.
struct SendRun {
    QStringList sent;
    bool ended = false; // ended by the flow, with its message
    // Meaningful only when `ended` is set; otherwise it keeps its defaults, which the subprogram
    // test expects to be empty texts and not cancelled.
    FlowStep end;
    // Counts every line handed to the flow, including loop and call lines that are never sent.
    int steps = 0;
};

// Line numbers start at 1. max_steps stands in for the operator's stop and keeps an endless loop
// from hanging the test; a run cut off by it still reports `ended` as false.
SendRun run_send(const QStringList& program, bool use_subprograms, bool by_character,
                 int max_steps = 10000) {
    MemoryProgramText text;
    for (const QString& line : program)
        text.append_line(line);
    ProgramFlow flow(text, use_subprograms, by_character);
    SendRun run;
    int current = 1;
    // Leaving the range of lines is the normal end of a send. A flow that wants to stop after M30
    // without a message can therefore send the line and name a next line outside the text.
    while (current >= 1 && current <= text.line_count() && run.steps < max_steps) {
        ++run.steps;
        const QString line = text.line(current);
        const FlowStep step = flow.handle(line, current);
        if (step.kind == FlowStep::EndSend) {
            run.ended = true;
            run.end = step;
            break;
        }
        if (step.kind == FlowStep::SendLine)
            run.sent.append(line);
        current = step.next_line;
    }
    return run;
}

// The line a loop line jumps to, or 0 when the flow ends the send (block not found).
int loop_target(const QStringList& program) {
    MemoryProgramText text;
    for (const QString& line : program)
        text.append_line(line);
    ProgramFlow flow(text, false, true);
    for (int n = 1; n <= text.line_count(); ++n) {
        if (!text.line(n).startsWith(QLatin1String("(LOOP ")))
            continue;
        const FlowStep step = flow.handle(text.line(n), n);
        return step.kind == FlowStep::Jump ? step.next_line : 0;
    }
    return -1;
}

QStringList repeated(const QStringList& block, int times) {
    QStringList out;
    for (int i = 0; i < times; ++i)
        out += block;
    return out;
}

// Gives one field more than commas: 22 commas make 23 fields, "100,1" followed by 21 zeros. Two
// fields are always there, so the argument must be at least 1.
QString list_of_commas(int commas) {
    QStringList fields{QStringLiteral("100"), QStringLiteral("1")};
    while (fields.size() < commas + 1)
        fields.append(QStringLiteral("0"));
    return fields.join(QLatin1Char(','));
}

} // namespace

class TestProgramFlow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The block is sent once on the way to the loop line and once more for each jump back, so a
    // count of 3 gives four passes. Negative counts jump back once, whatever their size, and 2.9
    // is cut to 2, which gives three passes.
    void loop_sends_block_count_plus_one_times_data() {
        QTest::addColumn<QString>("count");
        QTest::addColumn<bool>("byCharacter");
        QTest::addColumn<int>("passes");
        for (const bool by_character : {true, false}) {
            const char* method = by_character ? "by character" : "by line";
            QTest::addRow("1, %s", method) << "1" << by_character << 2;
            QTest::addRow("2, %s", method) << "2" << by_character << 3;
            QTest::addRow("3, %s", method) << "3" << by_character << 4;
            QTest::addRow("-1, %s", method) << "-1" << by_character << 2;
            QTest::addRow("-7, %s", method) << "-7" << by_character << 2;
            QTest::addRow("2.9 truncated, %s", method) << "2.9" << by_character << 3;
        }
    }
    void loop_sends_block_count_plus_one_times() {
        QFETCH(QString, count);
        QFETCH(bool, byCharacter);
        QFETCH(int, passes);
        const QStringList block{"N100 G01 X1", "N110 X2", "N120 X3"};
        const QStringList program = QStringList{"%", "O1"} + block +
                                    QStringList{"(LOOP 100," + count + ")", "N200 X9", "%"};
        // Subprogram handling is switched on here and off in most other loop tests; loops have to
        // work either way.
        const SendRun run = run_send(program, true, byCharacter);
        QVERIFY(!run.ended);
        QCOMPARE(run.sent, QStringList({"%", "O1"}) + repeated(block, passes) +
                               QStringList({"N200 X9", "%"}));
    }

    // The count of a finished loop must not leak into the next one: "(LOOP 10,1)" gives two
    // passes, and "(LOOP 20,2)" after it still gives three.
    void loops_one_after_another_each_count_afresh() {
        const QStringList program{"N10 X1", "(LOOP 10,1)", "N20 X2", "N30 X3", "(LOOP 20,2)", "%"};
        for (const bool by_character : {true, false}) {
            const SendRun run = run_send(program, false, by_character);
            QCOMPARE(run.sent, QStringList({"N10 X1", "N10 X1", "N20 X2", "N30 X3", "N20 X2",
                                            "N30 X3", "N20 X2", "N30 X3", "%"}));
        }
    }

    void loop_count_zero_repeats_until_stopped_data() {
        QTest::addColumn<QString>("loopLine");
        QTest::newRow("count 0") << "(LOOP 100,0)";
        // read_number_list ends its result with an extra 0, which fits a missing count behaving
        // like a count of 0.
        QTest::newRow("count missing") << "(LOOP 100)";
    }
    void loop_count_zero_repeats_until_stopped() {
        QFETCH(QString, loopLine);
        const QStringList program{"%", "N100 X1", "N110 X2", loopLine, "N200 X9", "%"};
        for (const bool by_character : {true, false}) {
            // The operator's stop is the step limit: the flow itself never ends the loop.
            const SendRun run = run_send(program, false, by_character, 900);
            QVERIFY(!run.ended);
            QCOMPARE(run.steps, 900);
            // After the "%", each round takes three steps (two blocks and the loop line), so 900
            // steps send N100 about 300 times. The limit of 250 leaves some slack.
            QVERIFY(run.sent.count("N100 X1") >= 250);
            QVERIFY(!run.sent.contains("N200 X9"));
        }
    }

    void loop_block_not_found_ends_send_data() {
        QTest::addColumn<bool>("byCharacter");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        // Sending by character puts the whole message into the title, split by CR LF, and leaves
        // the body empty; sending by line uses both fields. The number is shown as written in the
        // loop line, count included.
        QTest::newRow("by character, one text")
            << true << "Block 999,2 not found\r\nin (LOOP 999,2)"
            << "";
        QTest::newRow("by line, title and body") << false << "Block 999,2 not found"
                                                 << "in (LOOP 999,2)";
    }
    void loop_block_not_found_ends_send() {
        QFETCH(bool, byCharacter);
        QFETCH(QString, title);
        QFETCH(QString, body);
        // N999 follows the M30 that ends the main program, so it is not a loop target.
        const QStringList program{"%", "N100 X1", "(LOOP 999,2)", "N200 X2", "M30", "N999 X3", "%"};
        const SendRun run = run_send(program, false, byCharacter);
        QVERIFY(run.ended);
        // The send stops at the loop line itself: N200 is not sent, although it follows directly.
        QCOMPARE(run.sent, QStringList({"%", "N100 X1"}));
        QCOMPARE(run.end.title, title);
        QCOMPARE(run.end.body, body);
        QVERIFY(!run.end.cancelled);
    }

    // The targets are line numbers starting at 1. The search begins at the top of the program, not
    // at the loop line, so a block may lie on either side of it.
    void loop_block_search_data() {
        QTest::addColumn<QStringList>("program");
        QTest::addColumn<int>("target"); // 0: not found
        const QString overfull = "(LOOP " + list_of_commas(23) + ")";
        const QString full = "(LOOP " + list_of_commas(22) + ")";
        QTest::newRow("N first") << QStringList{"%", "N100 X1", "(LOOP 100,1)", "%"} << 2;
        QTest::newRow("N second") << QStringList{"%", "/N100 X1", "(LOOP 100,1)", "%"} << 2;
        // The "N" has to be the first or second character, which leaves room for a leading "/" but
        // not for "G1 ".
        QTest::newRow("N third") << QStringList{"%", "G1 N100", "(LOOP 100,1)", "%"} << 0;
        QTest::newRow("lower case n") << QStringList{"%", "n100 X1", "(LOOP 100,1)", "%"} << 0;
        QTest::newRow("first match") << QStringList{"N100 X1", "N100 X2", "(LOOP 100,1)", "%"} << 1;
        // The two sides are read differently: the number after "N" is rounded, so N99.6 is block
        // 100, while the number in the loop line is truncated, so 100.9 also means 100.
        QTest::newRow("rounded") << QStringList{"%", "N99.6 X1", "(LOOP 100,1)", "%"} << 2;
        QTest::newRow("half to even")
            << QStringList{"%", "N100.5", "N101.5", "(LOOP 102,1)", "%"} << 3;
        QTest::newRow("loop number truncated")
            << QStringList{"%", "N101 X1", "N100 X2", "(LOOP 100.9,1)", "%"} << 3;
        // The text after "N" is evaluated as an expression: 10*10 matches block 100.
        QTest::newRow("expression") << QStringList{"%", "N10*10 X1", "(LOOP 100,1)", "%"} << 2;
        QTest::newRow("blanks in the list")
            << QStringList{"%", "N100 X1", "(LOOP 1 00 , 1)", "%"} << 2;
        QTest::newRow("block below the loop line")
            << QStringList{"%", "(LOOP 100,1)", "N100 X1", "%"} << 3;
        // The search stops before the last line, so a block there is not found; the row above
        // finds it because a "%" follows.
        QTest::newRow("last line never") << QStringList{"%", "(LOOP 100,1)", "N100 X1"} << 0;
        QTest::newRow("stops after M30")
            << QStringList{"%", "M30", "N100 X1", "(LOOP 100,1)", "%"} << 0;
        QTest::newRow("stops after M99")
            << QStringList{"%", "G0 M99", "N100 X1", "(LOOP 100,1)", "%"} << 0;
        // A line is compared with the wanted number before its M30 or M99 ends the search, so a
        // block on that line can still be the target.
        QTest::newRow("block on the M30 line") << QStringList{"N100 M30", "(LOOP 100,1)", "%"} << 1;
        // A lone "N" would read as block 0 and match this loop, but a line of one character is
        // passed over.
        QTest::newRow("one character line") << QStringList{"%", "N", "(LOOP 0,1)", "%"} << 0;
        QTest::newRow("23 fields read") << QStringList{"%", "N0 X5", "N100 X1", full, "%"} << 3;
        QTest::newRow("more than 23 commas read 0")
            << QStringList{"%", "N0 X5", "N100 X1", overfull, "%"} << 2;
    }
    void loop_block_search() {
        QFETCH(QStringList, program);
        QFETCH(int, target);
        QCOMPARE(loop_target(program), target);
    }

    // A loop line must begin with exactly "(LOOP " in the first column, capitals and blank
    // included. Anything else goes to the machine as ordinary text, even with subprograms switched
    // on.
    void lines_not_quite_loops_are_sent_data() {
        QTest::addColumn<QString>("line");
        QTest::newRow("lower case") << "(loop 100,3)";
        QTest::newRow("no blank") << "(LOOP100,3)";
        QTest::newRow("leading blank") << " (LOOP 100,3)";
    }
    void lines_not_quite_loops_are_sent() {
        QFETCH(QString, line);
        const QStringList program{"%", "N100 X1", line, "%"};
        for (const bool by_character : {true, false}) {
            const SendRun run = run_send(program, true, by_character);
            QVERIFY(!run.ended);
            QCOMPARE(run.sent, program);
        }
    }

    // The result holds one entry more than the text has fields, and the extra one is 0. Blanks
    // vanish even inside a number, and a field that is not a number reads as 0 without affecting
    // the others.
    void list_reading_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<double>>("fields");
        QTest::newRow("two numbers") << "100,3" << QList<double>{100, 3, 0};
        QTest::newRow("blanks removed") << " 1 00 , 3 " << QList<double>{100, 3, 0};
        QTest::newRow("decimals and signs") << "2.5,-1" << QList<double>{2.5, -1, 0};
        QTest::newRow("empty") << "" << QList<double>{0, 0};
        QTest::newRow("not a number") << "abc,3" << QList<double>{0, 3, 0};
        QList<double> counted;
        for (int i = 1; i <= 23; ++i)
            counted.append(i);
        QStringList numbers;
        for (double v : counted)
            numbers.append(QString::number(v));
        QTest::newRow("23 fields") << numbers.join(',') << counted + QList<double>{0};
        // One field too many discards all the values: 24 fields give 25 zeros, not the first 23
        // numbers.
        QTest::newRow("24 fields read 0") << numbers.join(',') + ",24" << QList<double>(25, 0.0);
    }
    void list_reading() {
        QFETCH(QString, text);
        QFETCH(QList<double>, fields);
        QCOMPARE(read_number_list(text), fields);
    }

    // Calls are followed only when subprograms are switched on and the send goes by character.
    // Otherwise the whole text is sent as it stands, including call lines, headers and whatever
    // follows M30.
    void subprograms_data() {
        QTest::addColumn<QStringList>("program");
        QTest::addColumn<bool>("useSubprograms");
        QTest::addColumn<bool>("byCharacter");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<QString>("title"); // empty: the send runs to its end
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("cancelled");

        const QStringList typical{"%",   "O1",    "G00 X0", "M98 P1000", "G00 X1",
                                  "M30", "O1000", "G01 X5", "M99",       "%"};
        // The call line, the O1000 header and the M99 are not sent; only the body of the
        // subprogram takes the place of the call.
        const QStringList expanded{"%", "O1", "G00 X0", "G01 X5", "G00 X1", "M30"};
        QTest::newRow("O header") << typical << true << true << expanded << ""
                                  << "" << false;
        QStringList colon = typical;
        // Index 6 is the O1000 header, the seventh line. It may also be written with ":" or stand
        // behind blanks.
        colon[6] = ":1000";
        QTest::newRow(": header") << colon << true << true << expanded << ""
                                  << "" << false;
        QStringList indented = typical;
        indented[6] = "  O1000";
        QTest::newRow("indented header") << indented << true << true << expanded << ""
                                         << "" << false;
        QTest::newRow("subprograms off") << typical << false << true << typical << ""
                                         << "" << false;
        QTest::newRow("by line") << typical << true << false << typical << ""
                                 << "" << false;

        // O100 comes first and must not be taken for O1000. Unlike the search for a loop block,
        // the header search carries on past M30 and M99, since subprograms stand behind the main
        // program.
        QTest::newRow("exact header number")
            << QStringList{"O1", "M98 P1000", "M30", "O100", "X100", "M99", "O1000", "X1000", "M99"}
            << true << true << QStringList{"O1", "X1000", "M30"} << ""
            << "" << false;
        // Parentheses do not hide a call: the M98 inside the comment runs O20, and the comment
        // line itself is not sent.
        QTest::newRow("call in a comment")
            << QStringList{"O1", "(M98 P20 IS CALLED LATER)", "X1", "M30", "O20", "X20", "M99"}
            << true << true << QStringList{"O1", "X20", "X1", "M30"} << ""
            << "" << false;
        // Without a number above zero there is nothing to call, so both lines are sent unchanged
        // and the program continues.
        QTest::newRow("P0 and bare M98 are plain lines")
            << QStringList{"%", "O1", "M98 P0", "M98", "M30", "%"} << true << true
            << QStringList{"%", "O1", "M98 P0", "M98", "M30"} << ""
            << "" << false;
        QTest::newRow("called twice")
            << QStringList{"O1", "M98 P7", "X1", "M98 P7", "M30", "O7", "X7", "M99"} << true << true
            << QStringList{"O1", "X7", "X1", "X7", "M30"} << ""
            << "" << false;
        // Each M99 returns to the line after its own call, so the return lines have to be stacked:
        // O200 goes back to X100b, and only then O100 back to X1.
        QTest::newRow("nested calls return after each call")
            << QStringList{"O1",       "M98 P100", "X1",  "M30",  "O100", "X100a",
                           "M98 P200", "X100b",    "M99", "O200", "X200", "M99"}
            << true << true << QStringList{"O1", "X100a", "X200", "X100b", "X1", "M30"} << ""
            << "" << false;
        // M30 itself is still sent, and the send then ends without a message, so "X2" and the last
        // "%" are left out.
        QTest::newRow("M30 ends the send") << QStringList{"%", "O1", "X1", "M30", "X2", "%"} << true
                                           << true << QStringList{"%", "O1", "X1", "M30"} << ""
                                           << "" << false;
        // The loop count has to survive the call and the return inside the loop body; the second
        // pass runs O50 again and then falls through to M30.
        QTest::newRow("loop around a call")
            << QStringList{"N10 X1", "M98 P50", "(LOOP 10,1)", "M30", "O50", "X50", "M99"} << true
            << true << QStringList{"N10 X1", "X50", "N10 X1", "X50", "M30"} << ""
            << "" << false;

        // Of the message cases in this table, only a missing subprogram ends the send as
        // cancelled.
        QTest::newRow("missing subprogram")
            << QStringList{"%", "O1", "X1", "M98 P1000", "X2", "M30", "%"} << true << true
            << QStringList{"%", "O1", "X1"} << "Subprogram 1000 not found"
            << "in M98 P1000" << true;
        // With no call made so far, the message names subprogram 0.
        QTest::newRow("M99 in the main program")
            << QStringList{"%", "O1", "X1", "M99", "X2", "%"} << true << true
            << QStringList{"%", "O1", "X1"} << "Can't Return From Subprogram 0"
            << "in M99" << false;
        // The number of the last call is kept after its return, so the stray M99 in the main
        // program is reported as subprogram 5. The M99 is recognised behind other words in the
        // line too.
        QTest::newRow("return error names the last call")
            << QStringList{"O1", "M98 P5", "G0 M99", "X1", "O5", "X5", "M99"} << true << true
            << QStringList{"O1", "X5"} << "Can't Return From Subprogram 5"
            << "in G0 M99" << false;

        // Builds five subprograms, each sending its X line and then calling the next; the fifth
        // only returns. Everything is sent once on the way down, and M30 follows after five
        // returns.
        QStringList chain{"O9000", "M98 P1", "M30"};
        QStringList chain_sent{"O9000"};
        for (int level = 1; level <= 5; ++level) {
            chain += {":" + QString::number(level), "X" + QString::number(level)};
            chain_sent.append("X" + QString::number(level));
            if (level < 5)
                chain.append("M98 P" + QString::number(level + 1));
            chain.append("M99");
        }
        QTest::newRow("five nested calls")
            << chain << true << true << chain_sent + QStringList{"M30"} << ""
            << "" << false;
        QStringList too_deep = chain;
        // Adds a sixth call right after X5, before the M99 of the fifth subprogram. Five return
        // positions are the limit, so the call ends the send with the return message even though
        // ":6" exists.
        too_deep.insert(too_deep.indexOf("X5") + 1, "M98 P6");
        too_deep += {":6", "X6", "M99"};
        QTest::newRow("sixth nested call")
            << too_deep << true << true << chain_sent << "Can't Return From Subprogram 6"
            << "in M98 P6" << false;
        // The main program's call is the first level and O7 reaches the other four by itself, so
        // X7 goes out five times before the sixth call is refused.
        QTest::newRow("subprogram calling itself")
            << QStringList{"O1", "M98 P7", "M30", "O7", "X7", "M98 P7", "M99"} << true << true
            << QStringList{"O1"} + repeated({"X7"}, 5) << "Can't Return From Subprogram 7"
            << "in M98 P7" << false;
    }
    void subprograms() {
        QFETCH(QStringList, program);
        QFETCH(bool, useSubprograms);
        QFETCH(bool, byCharacter);
        QFETCH(QStringList, sent);
        QFETCH(QString, title);
        QFETCH(QString, body);
        QFETCH(bool, cancelled);
        const SendRun run = run_send(program, useSubprograms, byCharacter);
        QCOMPARE(run.sent, sent);
        // An empty title in a row means that the send must end without a message; the comparisons
        // below then check the defaults of the unused step.
        QCOMPARE(run.ended, !title.isEmpty());
        QCOMPARE(run.end.title, title);
        QCOMPARE(run.end.body, body);
        QCOMPARE(run.end.cancelled, cancelled);
    }

    // The text table is shared by the whole program, so these words apply to every flow until the
    // defaults are put back.
    void messages_follow_the_language() {
        TextTable& table = TextTable::instance();
        table.set("T_BLOCK", "Satz");
        table.set("T_NOT_FOUND", "nicht gefunden");
        table.set("T_IN", "in Zeile");
        table.set("T_SUBPROGRAM", "Unterprogramm");
        table.set("T_CANT_RETURN_FROM_SUBPROGRAM", "Kein Rücksprung aus Unterprogramm");
        const SendRun loop = run_send({"N1", "(LOOP 5,1)", "%"}, false, false);
        const SendRun call = run_send({"O1", "M98 P5", "M30"}, true, true);
        const SendRun back = run_send({"O1", "M99", "M30"}, true, true);
        // Restored before the first comparison, because a failing QCOMPARE leaves the function at
        // once and would pass the changed texts on to later tests.
        table.set_default_texts();
        QCOMPARE(loop.end.title, "Satz 5,1 nicht gefunden");
        QCOMPARE(loop.end.body, "in Zeile (LOOP 5,1)");
        QCOMPARE(call.end.title, "Unterprogramm 5 nicht gefunden");
        QCOMPARE(back.end.title, "Kein Rücksprung aus Unterprogramm 0");
    }

    // A long search must give the caller a chance to process events through between_lines. The
    // test asks for at least one call, not for a particular number; run_send leaves the hook
    // unset, so it is optional.
    void header_search_lets_events_run() {
        MemoryProgramText text;
        for (const char* line : {"O1", "M98 P9", "M30", "X", "X", "O9", "M99"})
            text.append_line(QString::fromLatin1(line));
        ProgramFlow flow(text, true, true);
        int calls = 0;
        flow.between_lines = [&] { ++calls; };
        const FlowStep step = flow.handle(text.line(2), 2);
        QCOMPARE(step.kind, FlowStep::Jump);
        QCOMPARE(step.next_line, 7);
        QVERIFY(calls > 0);
    }
};

// No display is needed, as only a QCoreApplication is created. The generated moc code must follow
// the class it describes.
QTEST_GUILESS_MAIN(TestProgramFlow)
#include "test_program_flow.moc"
