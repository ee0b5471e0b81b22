/*
 * Tests how a machine profile's colours become a style code for each character of a program line.
 * AddressHighlight::rebuild turns the profile into a table of letters and codes, and style_line
 * then fills a buffer with one code per character. The tests translate the codes into letters, so
 * that an expected result can be read against the line above it. The packing of codes and the
 * mapping of colour names to indices are checked on their own.
 */
#include "editing/address_highlight.h"
#include "settings/machine_profile.h"

#include <QtTest>

namespace {

// X red and bold, Y blue, Z black and bold, a lower-case "x" that can never match; comments
// lime on yellow.
MachineProfile highlight_profile() {
    // A code is colour index * 100, plus 10 for bold, plus the background index. X gives 1 * 100 +
    // 10 = 110, Y gives 400, Z has no colour and gives 10, and the comment, lime 2 on yellow 3,
    // gives 203. legend depends on these numbers, so a change here must be made there too.
    MachineProfile p;
    p.UseColorHighlight = true;
    p.Address[0] = QStringLiteral("X");
    p.Color[0] = QStringLiteral("clRed");
    p.Bold[0] = true;
    p.Address[1] = QStringLiteral("Yaw"); // only the first character counts
    p.Color[1] = QStringLiteral("clBlue");
    p.Address[2] = QStringLiteral("Z");
    p.Bold[2] = true;
    p.Address[3] = QStringLiteral("x");
    p.Color[3] = QStringLiteral("clAqua");
    p.CommentColor = QStringLiteral("clLime");
    p.CommentBackColor = QStringLiteral("clYellow");
    return p;
}

// One letter per character: "." plain, "x" X's style, "y" Y's, "z" Z's, "c" the comment's.
QString legend(const std::vector<quint16>& codes) {
    QString s;
    for (quint16 c : codes) {
        switch (c) {
        case 0:
            s += u'.';
            break;
        case 110:
            s += u'x';
            break;
        case 400:
            s += u'y';
            break;
        case 10:
            s += u'z';
            break;
        case 203:
            s += u'c';
            break;
        default:
            // An unexpected code shows up as "?" in the comparison instead of passing for plain.
            s += u'?';
        }
    }
    return s;
}

} // namespace

class TestAddressHighlight : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void styles_each_character_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("styles");
        // X colours its value and the blank after it, five characters up to the Y. G and F are not
        // in the profile, so their words stay plain.
        QTest::newRow("words and the blank after them") << "G01 X1.5 Y-2. F100"
                                                        << "....xxxxxyyyyy....";
        QTest::newRow("comment with capitals") << "(TOOL 2)"
                                               << "cccccccc";
        // No capital follows the comment directly, so "2 " keeps the comment's style until Y
        // starts a new run. In the next row the capital A inside the brackets makes the 2 after
        // them plain.
        QTest::newRow("a comment does not end a value run") << "X1.(c)2 Y1"
                                                            << "xxxcccccyy";
        QTest::newRow("a capital inside the comment does") << "X1(A)2"
                                                           << "xxccc.";
        QTest::newRow("unconfigured capital ends the run") << "X1G2Y3"
                                                           << "xx..yy";
        QTest::newRow("lower-case letters never start a word") << "x1 X1"
                                                               << "...xx";
        QTest::newRow("black is the normal colour, bold stays") << "G01 Z5."
                                                                << "....zzz";
        // The semicolon is plain and does not hide the X word after it. The bracket is never
        // closed, so the comment style lasts to the end of the line.
        QTest::newRow("comment characters other than brackets are code") << ";X1 (A"
                                                                         << ".xxxcc";
        QTest::newRow("empty line") << ""
                                    << "";
        // The capital with an umlaut does not count as an address letter, so the X run goes on
        // over it.
        QTest::newRow("NUL and non-ASCII")
            << QStringLiteral("X") + QChar(0) + QString::fromUtf8("\u00e9\u00c4") << "xxxx";
    }

    void styles_each_character() {
        QFETCH(QString, line);
        QFETCH(QString, styles);
        AddressHighlight h;
        h.rebuild(highlight_profile());
        std::vector<quint16> codes{1, 2, 3}; // reused buffers are cleared
        h.style_line(line, codes);
        QCOMPARE(legend(codes), styles);
    }

    void style_codes_decode() {
        QCOMPARE(style_code(1, true, 0), 110);
        // 7 * 100 + 10 + 6 = 716; the decoding checks below take the same number apart again.
        QCOMPARE(style_code(7, true, 6), 716);
        QCOMPARE(style_color(716), 7);
        QVERIFY(style_bold(716));
        QVERIFY(!style_bold(706));
        QCOMPARE(style_back(716), 6);
    }

    void colour_indices_data() {
        QTest::addColumn<QString>("color");
        QTest::addColumn<int>("index");
        QTest::newRow("red") << "clRed" << 1;
        QTest::newRow("any case") << "CLLIME" << 2;
        QTest::newRow("yellow") << "clYellow" << 3;
        QTest::newRow("blue") << "clBlue" << 4;
        QTest::newRow("fuchsia") << "clFuchsia" << 5;
        QTest::newRow("aqua") << "clAqua" << 6;
        QTest::newRow("white") << "clWhite" << 7;
        QTest::newRow("black") << "clBlack" << 0;
        QTest::newRow("a colour outside the table") << "clMaroon" << 0;
        // Red is the lowest byte in this form, so $000000FF is red and $00FF0000 is blue. Decimal
        // numbers follow the same order: 65280 is $0000FF00, which is lime. Only exact matches
        // count, and anything else falls back to 0, the normal colour.
        QTest::newRow("hex is $00BBGGRR") << "$000000FF" << 1;
        QTest::newRow("hex blue") << "$00FF0000" << 4;
        QTest::newRow("decimal") << "65280" << 2;
        QTest::newRow("html form") << "#FF00FF" << 5;
        QTest::newRow("system colour") << "$80000005" << 0;
        QTest::newRow("nearly red") << "$000000FE" << 0;
        QTest::newRow("garbage") << "reddish" << 0;
        QTest::newRow("empty") << "" << 0;
    }

    void colour_indices() {
        QFETCH(QString, color);
        QFETCH(int, index);
        QCOMPARE(color_index(color), index);
    }

    // A rebuild from a profile with highlighting off is ignored as a whole: the G it brings does
    // not replace the X. With highlighting on, an emptied address does clear its entry, and X
    // words turn plain.
    void a_profile_with_highlighting_off_leaves_the_table() {
        AddressHighlight h;
        h.rebuild(highlight_profile());
        MachineProfile off = highlight_profile();
        off.UseColorHighlight = false;
        off.Address[0] = QStringLiteral("G");
        h.rebuild(off);
        QCOMPARE(h.addresses()[0].letter, u'X');
        QCOMPARE(h.comment_code(), 203);

        MachineProfile cleared = highlight_profile();
        cleared.Address[0].clear();
        h.rebuild(cleared);
        QCOMPARE(h.addresses()[0].letter, 0);
        std::vector<quint16> codes;
        h.style_line(QStringLiteral("X1"), codes);
        QCOMPARE(legend(codes), QStringLiteral(".."));
    }

    void long_lines_are_one_pass() {
        AddressHighlight h;
        h.rebuild(highlight_profile());
        // The many capitals after the open bracket would each start a Y run in code, but inside a
        // comment they must not. The length shows up any work that grows faster than the line.
        const QString line = QStringLiteral("X1.(A") + QString(100000, u'Y');
        std::vector<quint16> codes;
        h.style_line(line, codes);
        QCOMPARE(codes.size(), size_t(line.size()));
        QCOMPARE(codes.back(), 203); // an unclosed comment runs to the end
    }
};

QTEST_GUILESS_MAIN(TestAddressHighlight)
#include "test_address_highlight.moc"
