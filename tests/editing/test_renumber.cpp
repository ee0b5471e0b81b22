/*
 * Checks the renumbering of CNC program text against an in-memory program, without a window. Most
 * cases are table rows: a flag text becomes RenumberOptions, the "before" text is loaded and
 * renumbered, and the resulting text, the result's flags and the program's own modified mark must
 * agree. Separate tests cover the clamping of start and increment, the values typed into fields,
 * the settings taken from a machine profile, stopping part way, and the time taken on very large
 * programs. With default options numbering starts at 5 and goes up by 5, which is where the N5,
 * N10, N15 in the expected texts come from.
 */
#include "editing/program_text.h"
#include "editing/renumber.h"
#include "settings/machine_profile.h"

#include <QtTest>

namespace {

// Options are written as a short text so that the table stays readable: "s" add spaces,
// "c" include comments, "e" existing only, "0" increment 0, "-" no comment characters.
RenumberOptions options_from(const QString& flags) {
    // Flags change only what they name, so an empty flag text tests the defaults: no added spaces,
    // commented blocks not numbered, and blocks without a number given one.
    RenumberOptions o;
    o.add_spaces = flags.contains(u's');
    o.include_comments = flags.contains(u'c');
    o.existing_only = flags.contains(u'e');
    if (flags.contains(u'0'))
        o.increment = 0;
    // An empty start text means that no character opens a comment. Brackets are then ordinary
    // code, and a block such as "N7 G00 X0 (HOME)" is numbered like any other.
    if (flags.contains(u'-'))
        o.comment_start.clear();
    return o;
}

// The modified mark is cleared after the text is set, so that a mark seen later can only come from
// renumber(). The active line and the caret are set to 7 so that a test can see renumber() bring
// the active line back to 1.
MemoryProgramText program(const QString& text) {
    MemoryProgramText p;
    p.set_text(text);
    p.set_modified(false);
    p.set_active_line(7);
    p.set_caret_line(7);
    return p;
}

} // namespace

class TestRenumber : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void renumbers_programs_data() {
        QTest::addColumn<QString>("flags");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        // Lines are separated by "|".
        QTest::newRow("plain blocks get N5, N10") << ""
                                                  << "G00 X1. Y2.|G01 Z-1."
                                                  << "N5G00X1.Y2.|N10G01Z-1.";
        QTest::newRow("old numbers are replaced") << ""
                                                  << "N1 G00|N1 G01|N1 G02"
                                                  << "N5G00|N10G01|N15G02";
        QTest::newRow("add spaces") << "s"
                                    << "N1G01X1.Y1."
                                    << "N5 G01 X1. Y1.";
        QTest::newRow("add spaces collapses runs") << "s"
                                                   << "G01    X1.   Y1."
                                                   << "N5 G01 X1. Y1.";
        QTest::newRow("increment 0 removes numbers") << "0"
                                                     << "N10 G01 X1.|G02"
                                                     << "G01X1.|G02";
        // Skipped lines use up no number: G01 is the seventh line here and still gets N5. "NB1"
        // stays although it starts with N, because no digit follows the N.
        QTest::newRow("lines left alone use no number")
            << ""
            << "%|O1000|:1000|$HEAD|IF [#1 GT 0] GOTO 5|NB1|G01"
            << "%|O1000|:1000|$HEAD|IF [#1 GT 0] GOTO 5|NB1|N5G01";
        QTest::newRow("leading blanks do not hide a skipped line") << ""
                                                                   << "   O1000|  G01"
                                                                   << "   O1000|N5G01";
        QTest::newRow("empty and blank lines stay") << ""
                                                    << "|   |G01"
                                                    << "|   |N5G01";
        QTest::newRow("block delete") << ""
                                      << "/G01 X1.|/N20 G01 X1."
                                      << "/N5G01X1.|/N10G01X1.";
        // A WHILE line is numbered, unlike an IF line. The N inside END and NE must not be taken
        // for a block number, while the real N3 in front of the last WHILE is replaced by N15.
        QTest::newRow("macro words keep their N")
            << ""
            << "WHILE [#1 NE 0] DO1|END1|N3 WHILE [#2 NE 0] DO2"
            << "N5WHILE[#1NE0]DO1|N10END1|N15WHILE[#2NE0]DO2";
        QTest::newRow("block delete before END") << ""
                                                 << "/END1"
                                                 << "/N5END1";
        // A line with nothing but a comment keeps even its outer blanks and takes no number, so
        // G02 gets N10 and not N15.
        QTest::newRow("comment only line untouched") << ""
                                                     << "(TOOL 1)|G01|  (TOOL 2)  |G02"
                                                     << "(TOOL 1)|N5G01|  (TOOL 2)  |N10G02";
        // With comments not included, a block that has both code and a comment loses its old
        // number and gets no new one. The blank before the comment goes, the one between G00 and
        // X0 stays, and the counter does not move: the next block is N5.
        QTest::newRow("commented block loses its number") << ""
                                                          << "N7 G00 X0 (HOME)|G01"
                                                          << "G00 X0(HOME)|N5G01";
        QTest::newRow("commented block without number keeps its text") << ""
                                                                       << "G00 X0 (HOME)"
                                                                       << "G00 X0 (HOME)";
        // The code on both sides of the comment is joined and the comment put behind it. The blank
        // before "(A)" and the one after it both stay, hence the two blanks in the result.
        QTest::newRow("comment in the middle moves to the end") << ""
                                                                << "N7 G00 (A) X0"
                                                                << "G00  X0(A)";
        QTest::newRow("include comments") << "c"
                                          << "N7 G00 X0 (HOME)|(TOOL 1)"
                                          << "N5G00X0(HOME)|N10(TOOL 1)";
        QTest::newRow("include comments with spaces") << "cs"
                                                      << "N7G00X0(HOME)"
                                                      << "N5 G00 X0 (HOME)";
        QTest::newRow("unclosed comment runs to the end") << "c"
                                                          << "G01 X1 (NOTE X Y"
                                                          << "N5G01X1(NOTE X Y";
        // Only the middle line changes. The first has no number to replace, and the commented one
        // is left whole, number included, where the default options would have stripped its N1.
        QTest::newRow("existing only") << "e"
                                       << "G00 X1.|N99 G00 X1.|N1 G01 (C)"
                                       << "G00 X1.|N5G00X1.|N1 G01 (C)";
        QTest::newRow("existing only with comments") << "ec"
                                                     << "N99 G00 (C)"
                                                     << "N5G00(C)";
        QTest::newRow("no comment characters: brackets are code") << "-"
                                                                  << "N7 G00 X0 (HOME)"
                                                                  << "N5G00X0(HOME)";
        // Digits at the start of a block count as an old number even without their N, so the 12 is
        // dropped and not kept in front of G01.
        QTest::newRow("leading value run without N is dropped") << ""
                                                                << "12 G01"
                                                                << "N5G01";
        // The old number runs over digits, points and slashes up to the blank. All of "N1.5/2" is
        // replaced, leaving no ".5/2" behind.
        QTest::newRow("value characters of an old number") << ""
                                                           << "N1.5/2 G01"
                                                           << "N5G01";
        // Only an "N" that starts the block is its number: one inside a word or further in
        // the block is program text, and a number written with a blank is replaced whole.
        QTest::newRow("N further in is text") << ""
                                              << "G01 N10 X1."
                                              << "N5G01N10X1.";
        QTest::newRow("macro functions keep their N")
            << ""
            << "#1=SIN[30]|#2=ROUND[#1*1000]|N20 #3=ATAN[#1]/[#2]|IF [#3 GT 0] GOTO 10"
            << "N5#1=SIN[30]|N10#2=ROUND[#1*1000]|N15#3=ATAN[#1]/[#2]|IF [#3 GT 0] GOTO 10";
        // The number after GOTO is program text and stays 100, while the N100 that starts its own
        // block is replaced by N15.
        QTest::newRow("DPRNT and GOTO") << ""
                                        << "DPRNT[X#5041[44]]|GOTO 100|N100 M99"
                                        << "N5DPRNT[X#5041[44]]|N10GOTO100|N15M99";
        QTest::newRow("blank between N and its digits") << ""
                                                        << "N 10 G01|N  20G02"
                                                        << "N5G01|N10G02";
        QTest::newRow("arcs keep I and J") << ""
                                           << "N10 G02 X2. Y0. I1. J0.|G03 X0 Y2. I-1. J1."
                                           << "N5G02X2.Y0.I1.J0.|N10G03X0Y2.I-1.J1.";
        // A digit right after the slash belongs to the slash, so the new number goes behind it:
        // "/3N20 G00" becomes "/3N10G00". Without this the 3 would be dropped like the leading 12
        // above.
        QTest::newRow("block skip level stays") << ""
                                                << "/2 G01 X1.|/3N20 G00|/ N30 G01"
                                                << "/2N5G01X1.|/3N10G00|/N15G01";
        // A space goes before each word, never inside one.
        QTest::newRow("add spaces keeps words whole")
            << "s"
            << "#1=SIN[30]|N 10 G01X[#1+1.]Y2.|WHILE[#1NE0]DO1|G65P9010A1.B2."
            << "N5#1=SIN[30]|N10 G01 X[#1+1.] Y2.|N15 WHILE[#1 NE0] DO1|N20 G65 P9010 A1. B2.";
        QTest::newRow("increment 0 leaves words") << "0"
                                                  << "N 10 #1=SIN[30]|DPRNT[A]"
                                                  << "#1=SIN[30]|DPRNT[A]";
        // "NOT USED" starts with N but has no digits after it, so it does not count as numbered.
        // "N 7" does, in spite of its blank.
        QTest::newRow("existing only needs a block number") << "e"
                                                            << "NOT USED|#1=SIN[30]|N 7 G01"
                                                            << "NOT USED|#1=SIN[30]|N5G01";
        QTest::newRow("commented macro line keeps its words") << ""
                                                              << "N 7 #1=SIN[30] (ANGLE)"
                                                              << "#1=SIN[30](ANGLE)";
        // Even with spaces asked for, none is put before g or x, nor after the new number: only
        // capital letters begin a word.
        QTest::newRow("lower case is code, not a word") << "s"
                                                        << "g01x1."
                                                        << "N5g01x1.";
        // The NUL is joined in as a QString because it would end a char literal handed to
        // fromUtf8(). The commented first line stays as it is, so the line with the NUL is the one
        // that gets N5, and only its blank is removed.
        const QString nul(QChar(0));
        QTest::newRow("non-ASCII and NUL survive")
            << "" << QString::fromUtf8("G01 (\u00c4\u00e9)|G") + nul + QString::fromUtf8(" X\u00fc")
            << QString::fromUtf8("G01 (\u00c4\u00e9)|N5G") + nul + QString::fromUtf8("X\u00fc");
    }

    void renumbers_programs() {
        QFETCH(QString, flags);
        QFETCH(QString, before);
        QFETCH(QString, after);
        // replace() changes "before" itself, so from here on it holds real line ends. The
        // comparison with "after" below has to turn them back into "|" first.
        MemoryProgramText text = program(before.replace(u'|', u'\n'));
        const RenumberResult r = renumber(text, options_from(flags));
        QCOMPARE(text.text().replace(u'\n', u'|'), after);
        // "changed" must tell whether the text differs, not whether renumbering ran. Rows whose
        // "before" and "after" are equal, such as the commented block without a number, expect
        // false and an unset modified mark.
        QCOMPARE(r.changed, before.replace(u'\n', u'|') != after);
        QCOMPARE(text.modified(), r.changed);
        QCOMPARE(text.active_line(), 1);
        QVERIFY(!r.stopped);
    }

    // Start is held to 0 to 1000 and increment to at most 100, and fractions are rounded: 2.6 and
    // 2.4 become 3 and 2, giving N3 and N5. A negative increment becomes 5 and not 0, since 0
    // would remove the numbers.
    void start_and_increment_are_clamped_data() {
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("increment");
        QTest::addColumn<QString>("after");
        QTest::newRow("5000 and 500") << 5000.0 << 500.0 << "N1000G01|N1100G02";
        QTest::newRow("negative start is 0") << -7.0 << 1.0 << "N0G01|N1G02";
        QTest::newRow("negative increment is 5") << 1.0 << -1.0 << "N1G01|N6G02";
        QTest::newRow("rounded") << 2.6 << 2.4 << "N3G01|N5G02";
    }

    void start_and_increment_are_clamped() {
        QFETCH(double, start);
        QFETCH(double, increment);
        QFETCH(QString, after);
        RenumberOptions o;
        o.start = clamp_renumber_start(start);
        o.increment = clamp_renumber_increment(increment);
        MemoryProgramText text = program(QStringLiteral("G01\nG02"));
        renumber(text, o);
        QCOMPARE(text.text().replace(u'\n', u'|'), after);
    }

    void field_texts_are_evaluated() {
        QCOMPARE(renumber_field_value(QStringLiteral("10*2")), 20.0);
        QCOMPARE(renumber_field_value(QStringLiteral("2.5")), 2.0); // half to even
        QCOMPARE(renumber_field_value(QStringLiteral("abc")), 0.0);
        // A field that is no number gives increment 0: block numbers are removed.
        QCOMPARE(clamp_renumber_increment(renumber_field_value(QStringLiteral("x"))), 0);
    }

    void profile_settings_are_used() {
        MachineProfile p;
        p.RenumberStart = 100;
        p.RenumberIncrement = 10;
        p.AddSpaces = true;
        p.StartCommentChar = QStringLiteral("[");
        p.EndCommentChar.clear(); // read as ")"
        // The block with the comment takes no number, so G03 gets 110 and not 120. The comment
        // moves to the end, and the two blanks that stood around it stay side by side although
        // AddSpaces is on.
        MemoryProgramText text = program(QStringLiteral("G01X1.\nG02 [C) X2.\nG03"));
        renumber(text, p);
        QCOMPARE(text.text(), QStringLiteral("N100 G01 X1.\nG02  X2.[C)\nN110 G03"));
    }

    void stop_keeps_the_rest_as_it_was() {
        MemoryProgramText text = program(QStringLiteral("G01\n%\nG02\nG03\nG04"));
        // The callback is asked for G01 and G02 but not for "%". It says stop on the second
        // question, when G02 already has its number, so N10G02 is kept and G03 and G04 stay as
        // they were.
        int asked = 0;
        // Stops after the second line that lets the keyboard be checked ("%" does not).
        const RenumberResult r = renumber(text, RenumberOptions{}, [&] { return ++asked == 2; });
        QVERIFY(r.stopped);
        QCOMPARE(asked, 2);
        QCOMPARE(text.text(), QStringLiteral("N5G01\n%\nN10G02\nG03\nG04"));
        QVERIFY(text.modified());
        // The result holds the number the next block would have had: 5 and 10 were given out, so
        // 15 follows.
        QCOMPARE(r.next_number, 15);
    }

    void unchanged_program_is_not_marked_modified() {
        MemoryProgramText text = program(QStringLiteral("%\nO1\nN5G01\nN10G02\n%"));
        const RenumberResult r = renumber(text, RenumberOptions{});
        QVERIFY(!r.changed);
        QVERIFY(!text.modified());
        // Numbered lines are counted even when their new number equals the old one, so the count
        // is 2 although nothing changed.
        QCOMPARE(r.lines_numbered, 2);
    }

    void empty_program() {
        MemoryProgramText text;
        const RenumberResult r = renumber(text, RenumberOptions{});
        QVERIFY(!r.changed);
        QCOMPARE(text.line_count(), 0);
    }

    void huge_lines_and_many_lines_stay_linear() {
        // 100,000-character lines and lines that are only "N" or only a comment.
        QString program_text;
        const QString long_line = QStringLiteral("G01") + QString(100000, u'X');
        for (int i = 0; i < 20; ++i)
            program_text += long_line + u'\n' + u'N' + u'\n' + QStringLiteral("(C)") + u'\n';
        for (int i = 0; i < 100000; ++i)
            program_text += QStringLiteral("N%1 G01 X%1.\n").arg(i);
        MemoryProgramText text = program(program_text);
        QElapsedTimer t;
        t.start();
        const RenumberResult r = renumber(text, RenumberOptions{});
        QVERIFY(r.changed);
        QCOMPARE(text.line(2), QStringLiteral("N10"));
        QCOMPARE(text.line(3), QStringLiteral("(C)"));
        // The long line grows by two characters only, the "N5" in front.
        QCOMPARE(text.line(1).size(), long_line.size() + 2);
        QCOMPARE(text.line(61), QStringLiteral("N205G01X0."));
        // Generous: a quadratic pass would take minutes, not seconds.
        QVERIFY2(t.elapsed() < 60000, qPrintable(QString::number(t.elapsed())));
    }
};

// No test here needs a window, so the program runs with a core application and without a display.
QTEST_GUILESS_MAIN(TestRenumber)
#include "test_renumber.moc"
