/*
 * Checks how NC program lines are read and rewritten: finding the value after an address letter,
 * formatting numbers, and editing, shifting, scaling or rotating words while comments and macro
 * words are respected. Most cases are table rows of plain strings, and the line operations share
 * one table whose rows reach the tested function through a dispatcher keyed by name. The exact
 * output text is compared, so blanks, decimal points and the place of a comment are part of what
 * is pinned down. The last tests run the operations over a fake editor, which logs the lines
 * written and the selections made.
 */
#include "scripting/nc_words.h"

#include <QtTest>

namespace words = varnel::nc_words;

namespace {

// Dispatches one row of the line-operation table to the function it names.
QString apply(const QString& op, const QString& address, double a, double b, int format,
              const QString& line) {
    // The meaning of a and b depends on the operation: a is the new value for ReplaceValue, the
    // shift for Offset, the factor for Scale and the angle in degrees for Rotate. ChangeV compares
    // with a and writes b.
    if (op == "StripSpaces")
        return words::strip_spaces(line);
    if (op == "AddSpaces")
        return words::add_spaces(line);
    if (op == "Front")
        return words::front(address, line);
    if (op == "Rear")
        return words::rear(address, line);
    if (op == "Remove")
        return words::remove(address, line);
    if (op == "ReplaceValue")
        return words::replace_value(address, a, line);
    if (op == "ChangeV")
        return words::change_value(address, a, b, format, line);
    if (op == "Offset")
        return words::offset(address, a, line);
    if (op == "Scale")
        return words::scale(address, a, line);
    if (op == "Rotate")
        return words::rotate(a, line);
    // No row expects this text, so a misspelt operation name in the table fails its comparison
    // instead of passing unnoticed.
    return QStringLiteral("<unknown operation>");
}

// An editor of a few lines with a selection, recording what the selection form does.
class FakeEditor : public words::SelectionEditor {
public:
    QStringList lines;
    // Line numbers start at 1, and both ends of the selection are included. With the defaults, one
    // line is selected.
    int first = 1;
    int last = 1;
    // Line numbers in the order they were written, so a test can tell an untouched line from one
    // rewritten with the same text.
    QList<int> written;
    QList<QPair<int, int>> selections;

    int selection_first_line() const override { return first; }
    int selection_last_line() const override { return last; }
    // A number outside the list gives an empty string here, whereas set_line indexes directly and
    // needs a line that exists.
    QString line(int n) const override { return lines.value(n - 1); }
    void set_line(int n, const QString& text) override {
        lines[n - 1] = text;
        written << n;
    }
    void select_lines(int f, int l) override { selections << qMakePair(f, l); }
};

} // namespace

// QtTest calls the slot ending in _data first, then runs the slot of the same name once for each
// row, and QFETCH picks the columns by name. Column names and types must therefore agree in both
// slots.
class TestNcWords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void reads_values_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("line");
        QTest::addColumn<double>("expected");
        // Marks an address without a value. It has to stay distinct from 0.0, which the row with
        // "X-" expects for a value that is there but does not evaluate.
        const double none = words::no_value;
        QTest::newRow("spaces removed first") << "X"
                                              << "G01 X 1.5 Y2." << 1.5;
        QTest::newRow("absent address") << "Z"
                                        << "G01 X1." << none;
        QTest::newRow("only in the comment") << "X"
                                             << "(X5) G00" << none;
        QTest::newRow("comment in the middle") << "X"
                                               << "G01 (X5) X3." << 3.0;
        QTest::newRow("unclosed comment") << "X"
                                          << "G01 X1. (X5" << 1.0;
        // A closing parenthesis ahead of the opening one means the line has no comment, so the
        // whole line is searched and the first X, with 2, wins.
        QTest::newRow("close before open: no comment") << "X"
                                                       << ") X2. (X5)" << 2.0;
        // The address is matched without regard to its case, but the line is not: has_address
        // finds no X in "g01 x1." further down.
        QTest::newRow("lower-case address") << "x"
                                            << "G01 X2." << 2.0;
        QTest::newRow("expression evaluated") << "X"
                                              << "G01 X1.5*2" << 3.0;
        QTest::newRow("negative") << "Y"
                                  << "G01 Y-0.25" << -0.25;
        QTest::newRow("leading zeros") << "G"
                                       << "G01 X1." << 1.0;
        // The address is matched as a piece of text and the rest is read as its value, so "#1" on
        // "#12" leaves "2".
        QTest::newRow("longer address") << "#1"
                                        << "#12" << 2.0;
        // The next letter ends the word, so X has nothing to read and does not take the 1 that
        // belongs to Y.
        QTest::newRow("no value after the address") << "X"
                                                    << "G01 XY1." << none;
        QTest::newRow("address at the end") << "X"
                                            << "G01 X" << none;
        QTest::newRow("value that does not evaluate") << "X"
                                                      << "G01 X-" << 0.0;
        QTest::newRow("empty address") << ""
                                       << "G01 X1." << none;
        QTest::newRow("empty line") << "X"
                                    << "" << none;
        QTest::newRow("only a comment") << "X"
                                        << "(X1)" << none;
        QTest::newRow("signed with plus") << "X"
                                          << "G01 X+1.5" << 1.5;
        QTest::newRow("plus with a blank") << "Y"
                                           << "G01 Y + 2." << 2.0;
        // Letters inside macro words are no addresses.
        QTest::newRow("S of SIN is no speed") << "S"
                                              << "#1=SIN[30] S1000" << 1000.0;
        QTest::newRow("I of SIN is no arc centre") << "I"
                                                   << "G03 X[SIN[30]] Y1. I0.5" << 0.5;
        QTest::newRow("O of GOTO is no program number") << "O"
                                                        << "IF[#1GT0]GOTO10" << none;
        QTest::newRow("T of DPRNT is no tool") << "T"
                                               << "DPRNT[X#5021[44]]" << none;
    }
    void reads_values() {
        QFETCH(QString, address);
        QFETCH(QString, line);
        QFETCH(double, expected);
        QCOMPARE(words::get_value(address, line), expected);
    }

    void finds_addresses_and_comments_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("comment");
        QTest::addColumn<QString>("without");
        QTest::addColumn<bool>("has_x");
        QTest::newRow("comment at the end") << "G01 X1. (A)"
                                            << "(A)"
                                            << "G01 X1. " << true;
        // The comment is cut out with its parentheses and nothing else, so the blanks on both
        // sides remain and two stand together before X1.
        QTest::newRow("comment in the middle") << "G01 (A) X1."
                                               << "(A)"
                                               << "G01  X1." << true;
        // Without a closing parenthesis the comment runs to the end of the line, and the X inside
        // it is not an address.
        QTest::newRow("unclosed comment") << "G01 (X1."
                                          << "(X1."
                                          << "G01 " << false;
        QTest::newRow("close before open") << "G01 ) X1. (A)"
                                           << ""
                                           << "G01 ) X1. (A)" << true;
        // Just the first comment is taken. "(B)" stays in the stripped line, which matters to
        // ChangeV below.
        QTest::newRow("two comments: first one only") << "G01 (A) X1. (B)"
                                                      << "(A)"
                                                      << "G01  X1. (B)" << true;
        QTest::newRow("address only in the comment") << "(X) G01"
                                                     << "(X)"
                                                     << " G01" << false;
        QTest::newRow("lower-case line") << "g01 x1."
                                         << ""
                                         << "g01 x1." << false;
        QTest::newRow("no comment") << "G01"
                                    << ""
                                    << "G01" << false;
        QTest::newRow("X inside a macro word") << "#1=#5021+MAX[1,2]"
                                               << ""
                                               << "#1=#5021+MAX[1,2]" << false;
    }
    void finds_addresses_and_comments() {
        QFETCH(QString, line);
        QFETCH(QString, comment);
        QFETCH(QString, without);
        QFETCH(bool, has_x);
        QCOMPARE(words::get_comment(line), comment);
        QCOMPARE(words::strip_comment(line), without);
        QCOMPARE(words::has_address("X", line), has_x);
        QCOMPARE(words::has_address("x", line), has_x);
        QVERIFY(!words::has_address("", line));
    }

    void formats_numbers_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("format_number");
        QTest::addColumn<QString>("general");
        QTest::newRow("fraction") << 100.25 << "100.25"
                                  << "100.25";
        // The two forms differ on whole numbers: format_number keeps at least one decimal,
        // general_form ends with the bare point.
        QTest::newRow("whole") << 5.0 << "5.0"
                               << "5.";
        QTest::newRow("zero") << 0.0 << "0.0"
                              << "0.";
        QTest::newRow("negative zero") << -0.0 << "0.0"
                                       << "0.";
        QTest::newRow("trailing zeros dropped") << 10.5 << "10.5"
                                                << "10.5";
        QTest::newRow("negative") << -1.25 << "-1.25"
                                  << "-1.25";
        QTest::newRow("rounded to four decimals") << 1.23456 << "1.2346"
                                                  << "1.23456";
        // Rounding to four decimals gives zero, and the sign must go with it so that "-0.0" never
        // reaches a program. The general form has room for the digits and keeps the sign.
        QTest::newRow("tiny negative") << -0.00001 << "0.0"
                                       << "-0.00001";
        // The sum is not exactly 0.3 in binary. Limiting the general form to 15 significant digits
        // hides the error, and the next row shows the same limit with fifteen 3s.
        QTest::newRow("sum of tenths") << 0.1 + 0.2 << "0.3"
                                       << "0.3";
        QTest::newRow("third") << 1.0 / 3.0 << "0.3333"
                               << "0.333333333333333";
        // Large values are written out in digits, with no exponent.
        QTest::newRow("large") << 1e15 << "1000000000000000.0"
                               << "1000000000000000.";
        QTest::newRow("far below the last decimal") << 1e-30 << "0.0"
                                                    << "0.";
    }
    void formats_numbers() {
        QFETCH(double, value);
        QFETCH(QString, format_number);
        QFETCH(QString, general);
        QCOMPARE(words::format_number(value), format_number);
        QCOMPARE(words::general_form(value), general);
    }

    void formats_implied_decimals_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("expected");
        QTest::newRow("three") << 1.5 << 3 << "1500";
        QTest::newRow("none") << 2.6 << 0 << "3";
        QTest::newRow("four, rounded") << 1.23456 << 4 << "12346";
        // The number is rounded to the given decimals and its point dropped: -0.25 with two
        // decimals becomes "-025", so the zero in front of the point stays.
        QTest::newRow("negative") << -0.25 << 2 << "-025";
        // -0.0001 rounds to 0.00, which gives "000" without a minus sign.
        QTest::newRow("negative rounds to zero") << -0.0001 << 2 << "000";
    }
    void formats_implied_decimals() {
        QFETCH(double, value);
        QFETCH(int, decimals);
        QFETCH(QString, expected);
        QCOMPARE(words::implied_decimal_form(value, decimals), expected);
    }

    void changes_lines_data() {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("address");
        QTest::addColumn<double>("a");
        QTest::addColumn<double>("b");
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("expected");
        // Every row fills all columns. An empty address or a 0 stands where the operation does not
        // use that argument.
        auto row = [](const char* name, const char* op, const char* address, double a, double b,
                      int format, const char* line, const char* expected) {
            QTest::newRow(name) << QString(op) << QString(address) << a << b << format
                                << QString(line) << QString(expected);
        };
        // spacing
        row("strip spaces", "StripSpaces", "", 0, 0, 0, "G01 X1. (A B)", "G01X1.(A B)");
        // The blanks inside the comment survive because it is set aside first and put back at the
        // end, behind X1.
        row("strip spaces: comment to the end", "StripSpaces", "", 0, 0, 0, "G01 (A B) X1.",
            "G01X1.(A B)");
        row("strip spaces: empty", "StripSpaces", "", 0, 0, 0, "", "");
        row("add spaces", "AddSpaces", "", 0, 0, 0, "G01X1.Y2.", "G01 X1. Y2.");
        row("add spaces: comment to the end", "AddSpaces", "", 0, 0, 0, "G01X1.(AB C)Y2.",
            "G01 X1. Y2.(AB C)");
        row("add spaces: runs made one", "AddSpaces", "", 0, 0, 0, "N10   G01X1.", "N10 G01 X1.");
        row("add spaces: lower case untouched", "AddSpaces", "", 0, 0, 0, "g01x1.", "g01x1.");
        row("add spaces: empty", "AddSpaces", "", 0, 0, 0, "", "");
        // Macro words stay whole: a space goes before a word, never inside one.
        row("add spaces: macro functions", "AddSpaces", "", 0, 0, 0, "#1=SIN[30]*ROUND[#2]",
            "#1=SIN[30]*ROUND[#2]");
        // The words inside the brackets get no space, but DPRNT and GOTO do, as each starts a new
        // word after a number or a closing bracket.
        row("add spaces: DPRNT and GOTO", "AddSpaces", "", 0, 0, 0, "N10DPRNT[X#1[44]]GOTO20",
            "N10 DPRNT[X#1[44]] GOTO20");
        row("add spaces: arc", "AddSpaces", "", 0, 0, 0, "G02X2.Y0.I1.J0.F100.",
            "G02 X2. Y0. I1. J0. F100.");
        row("front", "Front", "N5 ", 0, 0, 0, "G01", "N5 G01");
        row("rear", "Rear", " M08", 0, 0, 0, "G01", "G01 M08");
        // Remove
        row("remove", "Remove", "Y", 0, 0, 0, "G01 X1. Y2. (C)", "G01 X1. (C)");
        // An opening parenthesis as the address means the comment. The blank in front of it is
        // left, unlike the blank beside a removed word.
        row("remove the comment", "Remove", "(", 0, 0, 0, "G01 X1. (C)", "G01 X1. ");
        row("remove absent", "Remove", "Z", 0, 0, 0, "G01 (C) X1.", "G01 (C) X1.");
        // One neighbouring blank goes with the word: the one behind it here, and the one in front
        // when the word ends the line, as in the row for "y".
        row("remove at the start", "Remove", "X", 0, 0, 0, "X1. Y2.", "Y2.");
        row("remove without spaces keeps the word in front", "Remove", "Y", 0, 0, 0,
            "G01X1.Y2.F100", "G01X1.F100");
        row("remove lower-case address", "Remove", "y", 0, 0, 0, "G01 X1. Y2.", "G01 X1.");
        // The comment is cut first, leaving two blanks before Y2. Removing "Y2. " keeps both, and
        // the comment is then added at the end.
        row("remove: comment in the middle", "Remove", "Y", 0, 0, 0, "G01 (A) Y2. F1",
            "G01  F1(A)");
        // With no such address outside the comment the line is returned as it came, so the comment
        // is not moved either.
        row("remove: only in the comment", "Remove", "X", 0, 0, 0, "G01 (X1.) Y2.",
            "G01 (X1.) Y2.");
        row("remove: empty address", "Remove", "", 0, 0, 0, "G01 X1.", "G01 X1.");
        // ReplaceValue
        row("replace value", "ReplaceValue", "X", 2.5, 0, 0, "G01 X1. Y2.", "G01 X2.5 Y2.");
        // The first X of the whole line counts, even inside a comment, and X3. is not touched. The
        // number takes the format_number form, hence "2.0" and not "2.".
        row("replace value: comment searched too", "ReplaceValue", "X", 2, 0, 0, "(X1.) G01 X3.",
            "(X2.0) G01 X3.");
        row("replace value: absent", "ReplaceValue", "Z", 1, 0, 0, "G01 X1.", "G01 X1.");
        // A letter without a value is given one, whereas Offset leaves such a word alone.
        row("replace value: empty value", "ReplaceValue", "X", 1, 0, 0, "G01 X", "G01 X1.0");
        // ChangeV: modes
        row("mode 0 equal", "ChangeV", "X", 1, 2, 0, "G01 X1. Y1.", "G01 X2. Y1.");
        row("mode 0 not equal", "ChangeV", "X", 3, 2, 0, "G01 X1. Y1.", "G01 X1. Y1.");
        row("mode 1 always", "ChangeV", "X", 9, 2, 1, "G01 X1.", "G01 X2.");
        // The current value is compared with a: 1 is below 2, so 5 is written. The next row has 1
        // against 1, and equality is not below.
        row("mode 2 below", "ChangeV", "X", 2, 5, 2, "G01 X1.", "G01 X5.");
        row("mode 2 not below", "ChangeV", "X", 1, 5, 2, "G01 X1.", "G01 X1.");
        row("mode 3 above", "ChangeV", "X", 0.5, 5, 3, "G01 X1.", "G01 X5.");
        row("mode 3 not above", "ChangeV", "X", 2, 5, 3, "G01 X1.", "G01 X1.");
        // Unlike modes 0 to 3, the comment is searched in its place, so it is neither skipped nor
        // moved to the end.
        row("mode 4 finds the comment", "ChangeV", "X", 0, 5, 4, "(X1.) G01 X2.", "(X5.) G01 X2.");
        // The current expression is evaluated, 1.5*2 = 3, and written back as a plain number. The
        // 7 passed as b is ignored.
        row("mode 5 rewrites the current value", "ChangeV", "X", 0, 7, 5, "G01 X1.5*2", "G01 X3.");
        // The value equals a, yet nothing happens. The comment stays in the middle too, so an
        // unknown mode returns before the line is taken apart.
        row("unknown mode 6 changes nothing", "ChangeV", "X", 1, 2, 6, "G01 (A) X1.",
            "G01 (A) X1.");
        row("negative mode changes nothing", "ChangeV", "X", 1, 2, -1, "G01 X1.", "G01 X1.");
        // The hundreds would ask for four decimals, but the remaining 99 is no mode, so the line
        // is left alone.
        row("499 is an unknown mode", "ChangeV", "X", 1, 2, 499, "G01 X1.", "G01 X1.");
        // ChangeV: implied-decimal forms
        row("303: three decimals, above", "ChangeV", "X", 1, 2, 303, "X1.5", "X2000");
        // The hundreds digit gives the number of implied decimals and the rest is the mode: 101 is
        // one decimal, mode 1. 2.75 is rounded to 2.8 and written as 28.
        row("101: one decimal", "ChangeV", "X", 0, 2.75, 101, "X1.", "X28");
        row("201: two decimals", "ChangeV", "X", 0, 2.5, 201, "X1.", "X250");
        // 400 is four decimals with mode 0: X equals 1, so 0.5000 is written without its point and
        // keeps the leading zero.
        row("400: four decimals, equal", "ChangeV", "X", 1, 0.5, 400, "X1. Y1.", "X05000 Y1.");
        // Mode 5 with four decimals converts the value already there, so 1.5 becomes 15000 and b
        // plays no part.
        row("405: four decimals of the current value", "ChangeV", "X", 0, 0, 405, "X1.5", "X15000");
        // 9 in the hundreds stands for no decimals at all, which sets it apart from a plain mode
        // below 100, where the point is written.
        row("901: no decimals", "ChangeV", "X", 0, 2.6, 901, "X1.", "X3");
        row("999 is an unknown mode", "ChangeV", "X", 0, 2, 999, "X1.", "X1.");
        // ChangeV: comments and absent addresses
        row("comment in the middle ends at the end", "ChangeV", "X", 1, 2, 0, "G01 (A) X1.",
            "G01  X2.(A)");
        // A valid mode moves the comment to the end even when the address is missing. Offset, by
        // contrast, returns such a line untouched.
        row("absent address: comment to the end", "ChangeV", "Z", 1, 2, 1, "G01 (A) X1.",
            "G01  X1.(A)");
        // Once "(A)" is cut, a parenthesis is still in the line, and then no value is changed. The
        // first comment has already been taken out, so it comes back at the end.
        row("second comment: no change", "ChangeV", "X", 1, 2, 1, "G01 X1. (A) (B)",
            "G01 X1.  (B)(A)");
        row("close before open: no change", "ChangeV", "X", 1, 2, 1, "G01 ) X1. (A)",
            "G01 ) X1. (A)");
        row("lower-case address", "ChangeV", "x", 1, 2, 0, "G01 X1.", "G01 X2.");
        // Offset
        row("offset", "Offset", "X", 0.5, 0, 0, "G01 X1. (A)", "G01 X1.5 (A)");
        // 1 - 1 gives 0, written in the general form as "0." with no sign.
        row("offset negative", "Offset", "X", -1, 0, 0, "G01 X1.", "G01 X0.");
        row("offset by tenths", "Offset", "X", 0.1, 0, 0, "X0.2", "X0.3");
        // A shift of zero returns early, which shows in the comment staying in the middle. A real
        // shift moves it, two rows below.
        row("offset by zero", "Offset", "X", 0, 0, 0, "G01 (A) X1.", "G01 (A) X1.");
        row("offset absent", "Offset", "Z", 1, 0, 0, "G01 (A) X1.", "G01 (A) X1.");
        row("offset: comment in the middle", "Offset", "X", 1, 0, 0, "G01 (A) X1.", "G01  X2.(A)");
        row("offset: close before open", "Offset", "X", 1, 0, 0, "G01 ) X1. (A)", "G01 ) X1. (A)");
        // Offset accepts a plain number alone, where ChangeV in mode 5 would evaluate the
        // expression.
        row("offset: expression left alone", "Offset", "X", 1, 0, 0, "G01 X1.5*2", "G01 X1.5*2");
        row("offset: empty value left alone", "Offset", "X", 1, 0, 0, "G01 X Y1.", "G01 X Y1.");
        row("offset lower-case address", "Offset", "x", 1, 0, 0, "G01 X1.", "G01 X2.");
        // Scale
        row("scale", "Scale", "X", 2, 0, 0, "G01 X1.25", "G01 X2.5");
        row("scale absent", "Scale", "Z", 2, 0, 0, "G01 X1.", "G01 X1.");
        row("scale: old value 0", "Scale", "X", 2, 0, 0, "G01 X0. (A)", "G01 X0. (A)");
        // A factor of 0 changes nothing, so it cannot wipe out a coordinate.
        row("scale by zero", "Scale", "X", 0, 0, 0, "G01 X1.", "G01 X1.");
        // 1/3 is rounded to 0.3333 before it is written, since the general form alone would give
        // fifteen digits.
        row("scale rounds to four decimals", "Scale", "X", 1.0 / 3.0, 0, 0, "G01 X1.",
            "G01 X0.3333");
        row("scale negative with comment", "Scale", "X", -1, 0, 0, "G01 X-2. (A)", "G01 X2. (A)");
        // Rotate
        row("rotate quarter turn", "Rotate", "", 90, 0, 0, "G01 X1. Y0.", "G01 X0.0 Y1.0");
        // An address in the very first column is not counted by Rotate, so this line has nothing
        // to turn.
        row("rotate: only at the first character", "Rotate", "", 90, 0, 0, "X1.", "X1.");
        row("rotate: only a comment", "Rotate", "", 90, 0, 0, "(NOTE)", "(NOTE)");
        row("rotate: empty", "Rotate", "", 90, 0, 0, "", "");
        row("rotate: no letters", "Rotate", "", 90, 0, 0, "M03 S1000", "M03 S1000");
        // Even without a turn the words are written again in the format_number form: 1.23456
        // becomes 1.2346 and "2." becomes "2.0".
        row("rotate by 0 rewrites the form", "Rotate", "", 0, 0, 0, "G01 X1.23456 Y2.",
            "G01 X1.2346 Y2.0");
        // A missing coordinate counts as 0 and is added straight behind the one present: (1, 0)
        // turns to (0, 1).
        row("rotate: absent Y appended", "Rotate", "", 90, 0, 0, "G01 X1.", "G01 X0.0Y1.0");
        // Positive angles turn counter-clockwise, so (0, 1) goes to (-1, 0). X is new here and
        // follows Y.
        row("rotate: absent X appended", "Rotate", "", 90, 0, 0, "G01 Y1.", "G01 Y0.0X-1.0");
        row("rotate: clockwise", "Rotate", "", -90, 0, 0, "G01 X0. Y2.", "G01 X2.0 Y0.0");
        // (1, 1) lies at 45 degrees with length 1.4142, so the turn puts it on the Y axis.
        row("rotate: eighth turn", "Rotate", "", 45, 0, 0, "G01 X1. Y1.", "G01 X0.0 Y1.4142");
        row("rotate: arc centre too", "Rotate", "", 180, 0, 0, "G02 X1. Y0. I-1. J0.",
            "G02 X-1.0 Y0.0 I1.0 J0.0");
        row("rotate: comment kept", "Rotate", "", 90, 0, 0, "G01 X1. Y0. (A)", "G01 X0.0 Y1.0 (A)");
        row("rotate: comment in the middle", "Rotate", "", 90, 0, 0, "G01 (A) X1. Y0.",
            "G01  X0.0 Y1.0(A)");
        row("rotate: close before open", "Rotate", "", 90, 0, 0, "G01 ) X1. (A)", "G01 ) X1. (A)");
        // X has no number to turn, and the whole line is left alone, including the valid Y.
        row("rotate: letter without a number", "Rotate", "", 90, 0, 0, "G01 X Y1.", "G01 X Y1.");
        // In floating point the cosine of 90 degrees is not quite 0, but times 300000 it is still
        // far below the fourth decimal, so X is 0.0.
        row("rotate: huge coordinates keep their size", "Rotate", "", 90, 0, 0, "G01 X300000. Y0.",
            "G01 X0.0 Y300000.0");
        row("rotate: huge on both", "Rotate", "", 180, 0, 0, "G01 X250000. Y-400000.",
            "G01 X-250000.0 Y400000.0");
        // The arc centre turns as one vector: I and J are both written when either is.
        row("rotate: arc with I only", "Rotate", "", 90, 0, 0, "G02 X2. Y0. I1.",
            "G02 X0.0 Y2.0 I0.0 J1.0");
        row("rotate: arc with J only, no end point", "Rotate", "", 90, 0, 0, "G03 J-1.",
            "G03 I1.0 J0.0");
        row("rotate: arc without blanks", "Rotate", "", 90, 0, 0, "G02X2.Y0.I1.F100",
            "G02X0.0Y2.0I0.0J1.0F100");
        row("rotate: feed line without X or Y", "Rotate", "", 90, 0, 0, "G01 F100. I0.",
            "G01 F100. I0.0 J0.0");
        row("rotate: SIN is no arc centre", "Rotate", "", 90, 0, 0, "#1=SIN[30]", "#1=SIN[30]");
        // A value written with blanks after its letter is replaced whole.
        row("change value with a blank", "ChangeV", "X", 0, 2, 1, "G01 X 1.5 Y1.", "G01 X2. Y1.");
        // The blank must not hide the value from the comparison: 1.5 equals a, so the word is
        // replaced and the blank disappears.
        row("change value with a blank, equal", "ChangeV", "X", 1.5, 2, 0, "G01 X 1.5 Y1.",
            "G01 X2. Y1.");
        row("offset with a blank", "Offset", "X", 0.5, 0, 0, "G01 X 1.5 Y1.", "G01 X2. Y1.");
        // The sign after the blank belongs to the value: -1.5 times 2 is -3.
        row("scale with a blank", "Scale", "Y", 2, 0, 0, "G01 X1. Y -1.5", "G01 X1. Y-3.");
        row("remove with a blank", "Remove", "X", 0, 0, 0, "G01 X 1.5 Y1.", "G01 Y1.");
        row("replace value with a blank", "ReplaceValue", "X", 2.5, 0, 0, "G01 X 1.5 Y1.",
            "G01 X2.5 Y1.");
        // "+1." counts as a plain number, and the plus is not written back.
        row("offset a signed value", "Offset", "X", 0.5, 0, 0, "G01 X+1.", "G01 X1.5");
        // Macro words on shop programs: their letters are not the addresses asked for.
        row("change S beside SIN", "ChangeV", "S", 0, 2000, 1, "#1=SIN[30] S1000",
            "#1=SIN[30] S2000.");
        row("remove O: GOTO stays", "Remove", "O", 0, 0, 0, "N10 GOTO20", "N10 GOTO20");
        // The T in DPRNT is passed over and T5 is found behind it. As the last word it takes the
        // blank in front with it.
        row("remove T: DPRNT stays", "Remove", "T", 0, 0, 0, "DPRNT[X#1] T5", "DPRNT[X#1]");
        row("offset I beside SIN", "Offset", "I", 0.5, 0, 0, "G03 X1. Y[SIN[30]] I0.5",
            "G03 X1. Y[SIN[30]] I1.");
        row("offset I and J of an arc", "Offset", "J", -1, 0, 0, "G02 X1. Y1. I0.5 J0.5",
            "G02 X1. Y1. I0.5 J-0.5");
    }
    void changes_lines() {
        QFETCH(QString, op);
        QFETCH(QString, address);
        QFETCH(double, a);
        QFETCH(double, b);
        QFETCH(int, format);
        QFETCH(QString, line);
        QFETCH(QString, expected);
        QCOMPARE(apply(op, address, a, b, format, line), expected);
    }

    // Offset and Scale over a selection in which one line has no X: that line stays as it
    // was; the whole lines are selected again.
    void applies_to_the_selection_data() {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("offset") << "Offset"
                                << QStringList{"%", "G01 X2. Y1.", "G01 Y2. (B)", "G00 X4.", "M30"};
        QTest::newRow("scale") << "Scale"
                               << QStringList{"%", "G01 X2. Y1.", "G01 Y2. (B)", "G00 X6.", "M30"};
    }
    void applies_to_the_selection() {
        QFETCH(QString, op);
        QFETCH(QStringList, expected);
        FakeEditor editor;
        editor.lines = {"%", "G01 X1. Y1.", "G01 Y2. (B)", "G00 X3.", "M30"};
        editor.first = 2;
        editor.last = 4;
        const double value = op == "Offset" ? 1.0 : 2.0;
        words::apply_to_selection(editor, [&](const QString& line) {
            return apply(op, QStringLiteral("X"), value, 0, 0, line);
        });
        QCOMPARE(editor.lines, expected);
        QCOMPARE(editor.written, (QList<int>{2, 4}));
        // One selection after the edits covers all three lines, including the one that was not
        // written.
        QCOMPARE(editor.selections, (QList<QPair<int, int>>{{2, 4}}));
    }

    void applies_to_one_line_without_reselecting() {
        FakeEditor editor;
        editor.lines = {"G01X1.Y2."};
        words::apply_to_selection(editor,
                                  [](const QString& line) { return words::add_spaces(line); });
        QCOMPARE(editor.lines, QStringList{"G01 X1. Y2."});
        QVERIFY(editor.selections.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestNcWords)
#include "test_nc_words.moc"
