/*
 * Checks the two kinds of tape leader, in which one byte is one row across the tape: a run of
 * equal rows measured in inches, and text punched as letters that can be read by eye. The letters
 * come from a font of column bytes, and the leader code adds one gap byte after each character.
 * The font is therefore tested by itself as well, for its character set, widths, distinct glyphs
 * and selected columns.
 */
#include "settings/machine_profile.h"
#include "support/byte_literals.h"
#include "transfer/leader.h"
#include "transfer/readable_font.h"

#include <QtTest>

#include <climits>

class TestLeader : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // There are ten rows to the inch, so 3 inches give 30 bytes. ASCII gets no leader, and neither
    // does a length of zero or less.
    void blank_leader_data() {
        QTest::addColumn<int>("inches");
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("leaderChar");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("3 inches ISO") << 3 << int(FORMAT_ISO) << 0 << QByteArray(30, '\0');
        QTest::newRow("3 inches EIA") << 3 << int(FORMAT_EIA) << 0 << QByteArray(30, '\0');
        QTest::newRow("ASCII writes nothing") << 3 << int(FORMAT_ASCII) << 0 << QByteArray();
        QTest::newRow("zero") << 0 << int(FORMAT_ISO) << 0 << QByteArray();
        QTest::newRow("negative") << -2 << int(FORMAT_EIA) << 0 << QByteArray();
        QTest::newRow("leader character") << 1 << int(FORMAT_ISO) << 0xFF << QByteArray(10, '\xFF');
    }
    void blank_leader() {
        QFETCH(int, inches);
        QFETCH(int, format);
        QFETCH(int, leaderChar);
        QFETCH(QByteArray, expected);
        // The column holds an int, and the cast turns 0xFF into the same char value as '\xFF'
        // whether char is signed or not.
        QCOMPARE(punch_leader_proc(inches, format, char(leaderChar)), expected);
    }

    void blank_leader_length_is_bounded() {
        const QByteArray leader = punch_leader_proc(INT_MAX, FORMAT_ISO);
        // INT_MAX times ten does not fit in an int, so the length has to be capped before it is
        // multiplied. The product here is formed in qsizetype for the same reason.
        QCOMPARE(leader.size(), qsizetype(max_leader_inches) * leader_rows_per_inch);
        QCOMPARE(leader.count('\0'), leader.size());
    }

    // "HI" is five columns, a gap, one column and a gap: 8 bytes. A character without a glyph
    // still leaves its gap, so 'a' adds a single 0x00. A blank is four empty columns and a gap,
    // five zeros in all.
    void readable_leader_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("HI") << QByteArray("HI")
                            << bytes({0xFF, 0x08, 0x08, 0x08, 0xFF, 0x00, 0xFF, 0x00});
        QTest::newRow("a1, no columns for a")
            << QByteArray("a1") << bytes({0x00, 0x41, 0xFF, 0x01, 0x00});
        QTest::newRow("blank and point")
            << QByteArray(" .") << bytes({0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00});
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void readable_leader() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, expected);
        QCOMPARE(punch_man_readable(text), expected);
    }

    // The engine checks for Escape between letters, so each letter must carry exactly its
    // own columns and gap.
    void readable_leader_comes_letter_by_letter() {
        // A gap byte of 0x7F stands out from empty columns and shows where each letter ends. The
        // 'a' keeps its own entry, so the list has one item for each character of the text.
        const QList<QByteArray> letters = readable_leader_letters("a1:", '\x7F');
        QCOMPARE(letters, QList<QByteArray>({bytes({0x7F}), bytes({0x41, 0xFF, 0x01, 0x7F}),
                                             bytes({0x24, 0x24, 0x7F})}));
    }

    // The top line of the picture is bit 7 and the bottom line bit 0. D is FF 81 81 42 3C, so its
    // top line reads "ooo.." and the next, bit 6, "o..o."; the gap adds one more dot.
    void readable_leader_of_a_word_as_picture() {
        const QString picture = QStringLiteral("ooo...o....o...oo..\n"
                                               "o..o..oo...o..o..o.\n"
                                               "o...o.o.o..o.o.....\n"
                                               "o...o.o.o..o.o.....\n"
                                               "o...o.o..o.o.o.....\n"
                                               "o...o.o..o.o.o.....\n"
                                               "o..o..o...oo..o..o.\n"
                                               "ooo...o....o...oo..");
        QCOMPARE(render_tape_rows(punch_man_readable("DNC")), picture);
    }

    // Widths count the glyph's own columns, without the gap that the leader adds.
    void font_has_every_character_with_its_width_data() {
        QTest::addColumn<char>("character");
        QTest::addColumn<int>("width");
        const QList<QPair<char, int>> widths{
            {' ', 4}, {'#', 8}, {'$', 6}, {'-', 7}, {'.', 1}, {'/', 8}, {'0', 8}, {'1', 3},
            {'2', 6}, {'3', 5}, {'4', 6}, {'5', 6}, {'6', 5}, {'7', 6}, {'8', 6}, {'9', 5},
            {':', 2}, {'A', 8}, {'B', 4}, {'C', 5}, {'D', 5}, {'E', 5}, {'F', 6}, {'G', 6},
            {'H', 5}, {'I', 1}, {'J', 5}, {'K', 5}, {'L', 5}, {'M', 7}, {'N', 6}, {'O', 7},
            {'P', 5}, {'Q', 7}, {'R', 6}, {'S', 6}, {'T', 7}, {'U', 6}, {'V', 7}, {'W', 7},
            {'X', 7}, {'Y', 7}, {'Z', 7}, {'\\', 8}};
        for (const auto& [c, width] : widths)
            QTest::addRow("%c", c) << c << width;
    }
    void font_has_every_character_with_its_width() {
        QFETCH(char, character);
        QFETCH(int, width);
        const QByteArray columns = readable_font_columns(character).toByteArray();
        QCOMPARE(columns.size(), width);
        // The blank is the one glyph that may consist of empty columns alone.
        if (character != ' ')
            QVERIFY2(columns.count('\0') < columns.size(), "a glyph without holes");
        QVERIFY(readable_font_characters().contains(character));
    }

    void font_glyphs_are_distinct_and_complete() {
        const QByteArrayView characters = readable_font_characters();
        // The width list above has 44 different characters and finds each of them in the font, so
        // a size of 44 means the font holds nothing else.
        QCOMPARE(characters.size(), 44);
        QSet<QByteArray> glyphs;
        for (const char c : characters)
            glyphs.insert(readable_font_columns(c).toByteArray());
        // The set drops duplicates, so two characters that look the same on tape, or one listed
        // twice, would make it smaller.
        QCOMPARE(glyphs.size(), characters.size());
    }

    // Spot checks of exact shapes, bit 7 at the top: 'L' is a full stem 0xFF followed by four
    // columns with only the bottom hole, 0x01.
    void font_keeps_the_tabulated_columns_data() {
        QTest::addColumn<char>("character");
        QTest::addColumn<QByteArray>("columns");
        QTest::newRow("#") << '#' << bytes({0x24, 0x24, 0xFF, 0x24, 0x24, 0xFF, 0x24, 0x24});
        QTest::newRow("-") << '-' << QByteArray(7, '\x08');
        QTest::newRow("4") << '4' << bytes({0x18, 0x28, 0x48, 0xFF, 0x08, 0x08});
        QTest::newRow("A") << 'A' << bytes({0x01, 0x06, 0x18, 0x68, 0xE8, 0x18, 0x06, 0x01});
        QTest::newRow("C") << 'C' << bytes({0x3C, 0x42, 0x81, 0x81, 0x42});
        QTest::newRow("D") << 'D' << bytes({0xFF, 0x81, 0x81, 0x42, 0x3C});
        QTest::newRow("J") << 'J' << bytes({0x06, 0x01, 0x01, 0x01, 0xFF});
        QTest::newRow("L") << 'L' << bytes({0xFF, 0x01, 0x01, 0x01, 0x01});
        QTest::newRow("M") << 'M' << bytes({0xFF, 0x40, 0x30, 0x0C, 0x18, 0x60, 0xFF});
        QTest::newRow("N") << 'N' << bytes({0xFF, 0x40, 0x30, 0x0C, 0x02, 0xFF});
        QTest::newRow("U") << 'U' << bytes({0xFC, 0x02, 0x01, 0x01, 0x02, 0xFC});
        QTest::newRow("V") << 'V' << bytes({0xC0, 0x30, 0x0C, 0x03, 0x0C, 0x30, 0xC0});
        QTest::newRow("W") << 'W' << bytes({0xF0, 0x0E, 0x03, 0x1C, 0x03, 0x0E, 0xF0});
        QTest::newRow("X") << 'X' << bytes({0xC1, 0x22, 0x1C, 0x08, 0x1C, 0x22, 0xC1});
    }
    void font_keeps_the_tabulated_columns() {
        QFETCH(char, character);
        QFETCH(QByteArray, columns);
        QCOMPARE(readable_font_columns(character).toByteArray(), columns);
    }

    void characters_outside_the_font_have_no_columns_data() {
        QTest::addColumn<char>("character");
        // Lower case, signs such as '%' and '(', a tab and a high byte have no glyph. The uchar
        // cast in the row name keeps 0x80 from printing as a negative number widened to int.
        for (const char c : QByteArray("az%(+@*\t\x80"))
            QTest::addRow("0x%02x", uchar(c)) << c;
    }
    void characters_outside_the_font_have_no_columns() {
        QFETCH(char, character);
        QVERIFY(readable_font_columns(character).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestLeader)
#include "test_leader.moc"
