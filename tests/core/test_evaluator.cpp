/*
 * Checks the arithmetic evaluator, the reading of a number after an address letter in a program
 * line, and rounding half to even. The evaluator reports failure as 0, so its rows are split in
 * two tables: one whose results must be close to a non-zero value, and one whose texts must all
 * give 0. A separate test walks the edge of the evaluator's fixed stack, where one more level
 * turns a right answer into 0.
 */
#include "core/evaluator.h"

#include <QtTest>

#include <cmath>

class TestEvaluator : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void evaluates_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("expected");
        // precedence and grouping
        QTest::newRow("product") << "10*2" << 20.0;
        // Grouping rows use operands whose result changes with the order: taken left to right this
        // would give 20.
        QTest::newRow("times before plus") << "2+3*4" << 14.0;
        QTest::newRow("parentheses") << "(2+3)*4" << 20.0;
        QTest::newRow("quotient") << "10/4" << 2.5;
        // Grouped to the right, 8-(2-1) would give 7.
        QTest::newRow("minus groups left") << "8-2-1" << 5.0;
        QTest::newRow("divide groups left") << "16/4/2" << 2.0;
        QTest::newRow("power before times") << "3*2^2" << 12.0;
        // 2^(3^2) is 2^9, or 512; grouped to the left it would be 64.
        QTest::newRow("power groups right") << "2^3^2" << 512.0;
        QTest::newRow("negative exponent") << "2^-1" << 0.5;
        QTest::newRow("unary minus") << "-5+2" << -3.0;
        QTest::newRow("double minus") << "2--3" << 5.0;
        QTest::newRow("minus of group") << "-(2+3)" << -5.0;
        QTest::newRow("nested") << "((1+2)*(3+4))/7" << 3.0;
        // numbers
        QTest::newRow("leading point") << ".5" << 0.5;
        QTest::newRow("point after operator") << "1+.25" << 1.25;
        QTest::newRow("trailing point") << "2." << 2.0;
        QTest::newRow("exponent") << "1.5E2" << 150.0;
        QTest::newRow("negative exponent digits") << "25E-1" << 2.5;
        QTest::newRow("three exponent digits") << "1E-100*1E100" << 1.0;
        // Underflow is no failure: the tiny term becomes 0 and the sum is 3. An overflowing 1E999
        // fails instead.
        QTest::newRow("tiny underflows to zero") << "1E-999+3" << 3.0;
        // Blanks are taken out before the numbers are read, so the two digits join to 10. A tab is
        // not, and fails in the other table.
        QTest::newRow("blanks removed") << "1 0" << 10.0;
        QTest::newRow("blanks around") << "  2 * 3 " << 6.0;
        // functions
        QTest::newRow("SQRT") << "SQRT(16)" << 4.0;
        QTest::newRow("SQR") << "SQR(3)" << 9.0;
        QTest::newRow("ABS") << "ABS(-2.5)" << 2.5;
        QTest::newRow("SIN in degrees") << "SIN(30)" << 0.5;
        QTest::newRow("COS in degrees") << "COS(60)" << 0.5;
        QTest::newRow("TAN in degrees") << "TAN(45)" << 1.0;
        QTest::newRow("COTAN in degrees") << "COTAN(45)" << 1.0;
        QTest::newRow("ATAN in degrees") << "ATAN(1)" << 45.0;
        QTest::newRow("EXP") << "EXP(1)" << std::exp(1.0);
        QTest::newRow("LN") << "LN(EXP(2))" << 2.0;
        // A tie goes to the even neighbour, so 2.5 gives 2 while 3.5 gives 4.
        QTest::newRow("ROUND half to even") << "ROUND(2.5)" << 2.0;
        QTest::newRow("ROUND half up to even") << "ROUND(3.5)" << 4.0;
        QTest::newRow("ROUND negative") << "ROUND(-2.5)" << -2.0;
        QTest::newRow("TRUNC towards zero") << "TRUNC(-2.7)" << -2.0;
        QTest::newRow("function in expression") << "2*SQRT(4)+1" << 5.0;
        QTest::newRow("minus before function") << "-ABS(3)" << -3.0;
        QTest::newRow("power") << "2^3" << 8.0;
        QTest::newRow("square root by power") << "2^0.5" << std::sqrt(2.0);
        // The bound itself is allowed; ROUND(1000000000.5) in the failing table lies just past it.
        QTest::newRow("ROUND at its bound") << "ROUND(1000000000)" << 1e9;
        QTest::newRow("EXP at its bound") << "EXP(88)" << std::exp(88.0);
    }
    void evaluates() {
        QFETCH(QString, text);
        QFETCH(double, expected);
        const double got = evaluate(text);
        // The tolerance is relative above 1 and absolute below it: about 5e-7 for 512 but 1e-9 for
        // 0.5. The message prints 17 digits, enough to tell any two doubles apart.
        QVERIFY2(std::fabs(got - expected) <= 1e-9 * std::max(1.0, std::fabs(expected)),
                 qPrintable(QString("%1 gave %2").arg(text).arg(got, 0, 'g', 17)));
    }

    // Every failure, whether of syntax or of arithmetic, reads as 0.
    void fails_to_zero_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("only blanks") << "   ";
        QTest::newRow("unknown letter") << "A";
        QTest::newRow("lower-case function") << "sqrt(16)";
        QTest::newRow("lower-case exponent") << "1e2";
        QTest::newRow("colon") << "3:4";
        // Three exponent digits are the most allowed, as 1E-100 shows in the other table.
        QTest::newRow("fourth exponent digit") << "1E1234";
        QTest::newRow("exponent without digits") << "1E+";
        QTest::newRow("two points") << "1.2.3";
        QTest::newRow("lone point") << ".";
        QTest::newRow("point after number") << "1+.";
        QTest::newRow("number after group") << "(2)3";
        QTest::newRow("unknown character") << "2#3";
        QTest::newRow("tab is not a blank") << "1\t0";
        QTest::newRow("leading plus") << "+5";
        QTest::newRow("dangling operator") << "2*";
        QTest::newRow("unclosed") << "(2+3";
        QTest::newRow("unopened") << "2+3)";
        QTest::newRow("empty parentheses") << "()";
        QTest::newRow("function without parentheses") << "SQRT 16";
        QTest::newRow("function name alone") << "ABS";
        QTest::newRow("division by zero") << "1/0";
        QTest::newRow("division by zero expression") << "5/(2-2)";
        // The minus binds to the 2 before the power is taken, so the base is -2, and a power needs
        // a base above zero.
        QTest::newRow("negative base") << "-2^2";
        QTest::newRow("zero base") << "0^2";
        // 39 times ln 10 is about 89.8, past the limit of 88 that EXP has too.
        QTest::newRow("power beyond 88") << "10^39";
        QTest::newRow("power below -88") << "10^-39";
        QTest::newRow("EXP above 88") << "EXP(88.5)";
        QTest::newRow("EXP below -88") << "EXP(-88.5)";
        QTest::newRow("LN of zero") << "LN(0)";
        QTest::newRow("LN of negative") << "LN(-1)";
        QTest::newRow("SQRT of negative") << "SQRT(-1)";
        QTest::newRow("ROUND beyond 1E9") << "ROUND(1000000000.5)";
        QTest::newRow("TRUNC below -1E9") << "TRUNC(-1000000001)";
        // A limit on the argument, not an overflow: 4E36 would still fit a double.
        QTest::newRow("SQR beyond 1E18") << "SQR(2E18)";
        QTest::newRow("number too large") << "1E999";
        QTest::newRow("product overflows") << "1E300*1E300";
        QTest::newRow("COTAN at its pole") << "COTAN(0)";
        // One failing part makes the whole result 0, not the 6 summed so far.
        QTest::newRow("error inside a larger sum") << "1+2+3+LN(0)";
        QTest::newRow("21 opening parentheses") << QString(21, u'(') + "1" + QString(21, u')');
        // 18 parentheses and the three other entries need 21 places, one more than the stack has.
        QTest::newRow("too deep for the stack") << QString(18, u'(') + "1" + QString(18, u')');
    }
    void fails_to_zero() {
        QFETCH(QString, text);
        // QCOMPARE's tolerance shrinks with the smaller value, so against 0.0 only an exact zero
        // passes.
        QCOMPARE(evaluate(text), 0.0);
    }

    // The stack holds 20 entries, counting the start entry: nesting needs one entry per
    // open parenthesis plus the start, the inner expression and the closing parenthesis.
    void deepest_nesting_that_fits() {
        // 17 parentheses plus three other entries fill the 20 places exactly.
        QCOMPARE(evaluate(QString(17, u'(') + "7" + QString(17, u')')), 7.0);
        // A long flat expression never grows the stack.
        QString sum = "1";
        // 500 additions pass through the 20 places because each sum is reduced before the next
        // number is read.
        for (int i = 0; i < 500; ++i)
            sum += "+1";
        QCOMPARE(evaluate(sum), 501.0);
        // Right-grouping powers hold two entries per term until the end: ten terms fit, eleven
        // do not.
        QCOMPARE(evaluate("2^1^1^1^1^1^1^1^1^1"), 2.0);
        // The value would be 2 again, so the 0 can only come from the full stack: eleven terms ask
        // for 22 entries.
        QCOMPARE(evaluate("2^1^1^1^1^1^1^1^1^1^1"), 0.0);
    }

    // The text after the first prefix is read up to the first character that can't belong to it,
    // and that run is evaluated. A missing prefix, an empty run and a run that fails all give 0,
    // so a caller can't tell them from a written zero.
    void number_after_prefix_data() {
        QTest::addColumn<QChar>("prefix");
        QTest::addColumn<QString>("line");
        QTest::addColumn<double>("expected");
        QTest::newRow("block number") << QChar('N') << "N100 G01" << 100.0;
        QTest::newRow("absent") << QChar('N') << "G01 X5" << 0.0;
        QTest::newRow("subprogram") << QChar('P') << "M98 P1000 L2" << 1000.0;
        QTest::newRow("first of several") << QChar('N') << "N10 G01 X1.5" << 10.0;
        QTest::newRow("decimal") << QChar('X') << "N10 G01 X1.5" << 1.5;
        QTest::newRow("stops at next address") << QChar('X') << "X-2.Y3" << -2.0;
        // The minus belongs to the run, so 10-5 is worked out to 5.
        QTest::newRow("arithmetic in run") << QChar('N') << "N10-5" << 5.0;
        // Blanks don't end the run but the opening parenthesis does, which leaves 1234.
        QTest::newRow("blanks inside") << QChar('O') << "O 12 34 (PART)" << 1234.0;
        QTest::newRow("program colon") << QChar(':') << ":0100" << 100.0;
        QTest::newRow("nothing after") << QChar('N') << "G01 N" << 0.0;
        QTest::newRow("run does not evaluate") << QChar('X') << "X1..2" << 0.0;
        QTest::newRow("case matters") << QChar('n') << "N100" << 0.0;
        // E ends the run here, although evaluate would read 1E2 as 100.
        QTest::newRow("exponent not taken") << QChar('X') << "X1E2" << 1.0;
    }
    void number_after_prefix() {
        QFETCH(QChar, prefix);
        QFETCH(QString, line);
        QFETCH(double, expected);
        QCOMPARE(number_after(prefix, line), expected);
    }

    void rounding_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<qlonglong>("expected");
        QTest::newRow("2.5") << 2.5 << 2LL;
        QTest::newRow("3.5") << 3.5 << 4LL;
        QTest::newRow("0.5") << 0.5 << 0LL;
        QTest::newRow("-0.5") << -0.5 << 0LL;
        QTest::newRow("-1.5") << -1.5 << -2LL;
        QTest::newRow("-2.5") << -2.5 << -2LL;
        QTest::newRow("below half") << 2.4999 << 2LL;
        QTest::newRow("above half") << 2.5001 << 3LL;
        QTest::newRow("negative above half") << -2.6 << -3LL;
        QTest::newRow("whole") << 7.0 << 7LL;
        // Doubles of this size still hold halves exactly, so this is a true tie, and 1e15 is the
        // even side.
        QTest::newRow("large") << 1e15 + 0.5 << qlonglong(1e15);
        // Values outside the integer range stop at its ends, where a plain cast would be
        // undefined. Not a number gives 0.
        QTest::newRow("too large") << 1e30 << std::numeric_limits<qlonglong>::max();
        QTest::newRow("too small") << -1e30 << std::numeric_limits<qlonglong>::min();
        QTest::newRow("not a number") << std::nan("") << 0LL;
    }
    void rounding() {
        QFETCH(double, value);
        QFETCH(qlonglong, expected);
        QCOMPARE(round_half_even(value), expected);
    }
};

QTEST_GUILESS_MAIN(TestEvaluator)
#include "test_evaluator.moc"
