/*
 * Checks the line store through four groups of operations: loading and encoding bytes,
 * position-based edits, search and replace, and whole-text rewrites that can be swapped back. Most
 * cases are table rows that build a store from text or bytes, run one operation and compare the
 * resulting text, positions or encoded bytes. Larger tests follow how much memory the store holds
 * after many edits, and a random run compares it with a plain string. Lines and columns count from
 * 0, and columns count UTF-16 units, whatever encoding the bytes were loaded in.
 */
#include "editing/line_store.h"

#include <QRandomGenerator>
#include <QtTest>
#include <functional>
#include <optional>

namespace {

QStringList lines_of(const LineStore& s) {
    QStringList out;
    for (int n = 0; n < s.line_count(); ++n)
        out << s.line(n);
    return out;
}

LineStore store_with(const QString& text) {
    LineStore s;
    s.set_text(text);
    return s;
}

// Rewrites each line with `f` (no value: kept), stopping after `stop_after` lines.
class FnRewriter : public LineRewriter {
public:
    // An empty optional means that the line stays as it is, which differs from returning an empty
    // string: that would blank the line.
    std::function<std::optional<QString>(const QString&)> f;
    // The default of -1 never equals the count of lines seen, which starts at 0 and only grows, so
    // the rewrite runs to the end of the text.
    int stop_after = -1;
    int seen = 0;
    bool rewrite(QByteArrayView line, bool latin1, std::string& out) override {
        ++seen;
        // The store hands over the raw bytes of a line, and the flag tells how to decode them. The
        // answer in `out` is UTF-8 even for a line that came in as Latin-1, because toStdString()
        // encodes so.
        const auto now = f(latin1 ? QString::fromLatin1(line) : QString::fromUtf8(line));
        if (now)
            out = now->toStdString();
        return now.has_value();
    }
    // The count already includes the line just rewritten, so with stop_after = 2 the second line
    // is still changed and the third isn't reached.
    bool stop() override { return seen == stop_after; }
};

// Appends " M8" to the lines that start with "N".
std::optional<QString> coolant(const QString& line) {
    // The result still starts with "N", so a second rewrite with this function changes the same
    // lines again. old_lines_outlive_a_compaction relies on that to get another block.
    if (!line.startsWith(u'N'))
        return std::nullopt;
    return line + QStringLiteral(" M8");
}

} // namespace

class TestLineStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // For load() a final line end closes the last line and doesn't open an empty one: "A\nB\n" and
    // "A\nB" both give two lines. set_text() differs here, see set_text_keeps_a_final_empty_line.
    void load_splits_at_every_line_end_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("latin1");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("CR LF") << QByteArray("A\r\nB\r\n") << false << QStringList{"A", "B"};
        QTest::newRow("LF") << QByteArray("A\nB") << false << QStringList{"A", "B"};
        QTest::newRow("CR") << QByteArray("A\rB\r") << false << QStringList{"A", "B"};
        QTest::newRow("mixed") << QByteArray("A\r\nB\nC\rD") << false
                               << QStringList{"A", "B", "C", "D"};
        // The first CR is not followed by LF, so it ends "A" by itself; the CR LF after it then
        // ends an empty line. In the next row LF comes before CR, which is no pair, so those are
        // two line ends as well.
        QTest::newRow("CR then CR LF")
            << QByteArray("A\r\r\nB") << false << QStringList{"A", "", "B"};
        QTest::newRow("LF then CR") << QByteArray("A\n\rB") << false << QStringList{"A", "", "B"};
        QTest::newRow("blank lines")
            << QByteArray("\n\nG1\n\n") << false << QStringList{"", "", "G1", ""};
        // A store has at least one line, even without any bytes. That is why no bytes and a lone
        // line end both give one empty line.
        QTest::newRow("empty") << QByteArray() << false << QStringList{""};
        QTest::newRow("one line end") << QByteArray("\r\n") << false << QStringList{""};
        // The literal is cut in two because a hex escape takes in as many hex digits as follow,
        // and the "E" would become part of it.
        QTest::newRow("UTF-8") << QByteArray("(MA\xc3\x9f"
                                             "E \xe2\x82\xac)\nM30")
                               << false << QStringList{"(MAßE €)", "M30"};
        QTest::newRow("Latin-1") << QByteArray("(MA\xdf"
                                               "E)\r\n")
                                 << true << QStringList{"(MAßE)"};
        // The length is given because the constructor would otherwise stop at the first NUL. NUL
        // characters are kept as part of the line.
        QTest::newRow("NUL leader")
            << QByteArray("\0\0%\n", 4) << false << QStringList{QString(QChar(0)) + QChar(0) + "%"};
    }
    void load_splits_at_every_line_end() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, latin1);
        QFETCH(QStringList, lines);
        LineStore s;
        s.load(bytes, latin1);
        QCOMPARE(lines_of(s), lines);
        // line_length() must agree with QString's count and not with the stored bytes: "(MAßE €)"
        // has 8 units but takes 11 bytes in UTF-8.
        for (int n = 0; n < lines.size(); ++n)
            QCOMPARE(s.line_length(n), int(lines[n].size()));
        QCOMPARE(s.text(), lines.join('\n'));
    }

    void set_text_keeps_a_final_empty_line() {
        QCOMPARE(lines_of(store_with("A\nB\n")), (QStringList{"A", "B", ""}));
        QCOMPARE(lines_of(store_with("A\r\nB\rC")), (QStringList{"A", "B", "C"}));
        // An empty text is one empty line. "\n" makes two empty lines here, so it doesn't count as
        // empty.
        QVERIFY(store_with("").is_empty());
        QVERIFY(!store_with("\n").is_empty());
    }

    void insert_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("inserted");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("end_line");
        QTest::addColumn<int>("end_column");
        QTest::newRow("in a line") << "G01 X1." << 0 << 4 << "Y2. "
                                   << "G01 Y2. X1." << 0 << 8;
        QTest::newRow("line break splits") << "G01X1." << 0 << 3 << "\n"
                                           << "G01\nX1." << 1 << 0;
        QTest::newRow("several lines") << "AB\nCD" << 0 << 1 << "1\n2\n3"
                                       << "A1\n2\n3B\nCD" << 2 << 1;
        // CR LF counts as one break and a lone CR as another, so two lines are added, not three.
        // The text reads back with "\n" only.
        QTest::newRow("CR LF and CR") << "AB" << 0 << 1 << "x\r\ny\rz"
                                      << "Ax\ny\nzB" << 2 << 1;
        QTest::newRow("at the end") << "A\nB" << 1 << 1 << "\nC"
                                    << "A\nB\nC" << 2 << 1;
        QTest::newRow("into an empty text") << "" << 0 << 0 << "%\n"
                                            << "%\n"
                                            << 1 << 0;
        // The line is clamped first to 0, the only one, then the column to 2, the length of "AB".
        // "C" goes in there and ends at column 3.
        QTest::newRow("clamped past the end") << "AB" << 5 << 9 << "C"
                                              << "ABC" << 0 << 3;
        QTest::newRow("after non-ASCII") << "MAßE" << 0 << 3 << "€"
                                         << "MAß€E" << 0 << 4;
        // The character takes two UTF-16 units, so the end moves from column 1 to 3.
        QTest::newRow("surrogate pair") << "AB" << 0 << 1 << "😀"
                                        << "A😀B" << 0 << 3;
    }
    void insert() {
        QFETCH(QString, before);
        QFETCH(int, line);
        QFETCH(int, column);
        QFETCH(QString, inserted);
        QFETCH(QString, after);
        QFETCH(int, end_line);
        QFETCH(int, end_column);
        LineStore s = store_with(before);
        // The start has to be clamped before the insert, as the limits come from the text as it
        // was. insert() gets the raw position and must clamp it itself. advance() then has to
        // reach the same end from the start and the inserted string alone, without looking at a
        // store.
        const TextPos at = s.clamp({line, column});
        const TextPos end = s.insert({line, column}, inserted);
        QCOMPARE(s.text(), after);
        QCOMPARE(end, (TextPos{end_line, end_column}));
        QCOMPARE(LineStore::advance(at, inserted), end);
    }

    void remove_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QList<int>>("range"); // begin line, column, end line, column
        QTest::addColumn<QString>("removed");
        QTest::addColumn<QString>("after");
        QTest::newRow("within a line") << "G01 X1." << QList<int>{0, 3, 0, 6} << " X1"
                                       << "G01.";
        QTest::newRow("across lines") << "AB\nCD\nEF" << QList<int>{0, 1, 2, 1} << "B\nCD\nE"
                                      << "AF";
        QTest::newRow("a line break") << "AB\nCD" << QList<int>{0, 2, 1, 0} << "\n"
                                      << "ABCD";
        // A range whose begin lies after its end means the same text as the ordered one, both for
        // text() and for remove().
        QTest::newRow("reversed") << "AB\nCD" << QList<int>{1, 0, 0, 2} << "\n"
                                  << "ABCD";
        QTest::newRow("everything") << "AB\nCD" << QList<int>{0, 0, 1, 2} << "AB\nCD"
                                    << "";
        QTest::newRow("past the end") << "AB" << QList<int>{0, 1, 9, 9} << "B"
                                      << "A";
        QTest::newRow("non-ASCII") << "ÄÖÜ" << QList<int>{0, 1, 0, 2} << "Ö"
                                   << "ÄÜ";
    }
    void remove() {
        QFETCH(QString, before);
        QFETCH(QList<int>, range);
        QFETCH(QString, removed);
        QFETCH(QString, after);
        LineStore s = store_with(before);
        const TextRange r{{range[0], range[1]}, {range[2], range[3]}};
        // The text of the range is read before the removal, since afterwards the same positions
        // name other text.
        QCOMPARE(s.text(r), removed);
        s.remove(r);
        QCOMPARE(s.text(), after);
    }

    void find_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("needle");
        QTest::addColumn<QList<int>>("from");
        QTest::addColumn<bool>("case_sensitive");
        QTest::addColumn<bool>("whole_word");
        QTest::addColumn<bool>("backward");
        QTest::addColumn<QList<int>>("found"); // line, column; empty when not found
        const QList<int> none;
        QTest::newRow("next line")
            << "G01 X1.\nG02 X2."
            << "X2" << QList<int>{0, 0} << false << false << false << QList<int>{1, 4};
        // A forward search accepts a match that begins exactly at the start position. To go on to
        // the next match, a caller must start past the current one.
        QTest::newRow("match at from")
            << "X1 X1"
            << "X1" << QList<int>{0, 3} << false << false << false << QList<int>{0, 3};
        QTest::newRow("after from")
            << "X1 X1"
            << "X1" << QList<int>{0, 1} << false << false << false << QList<int>{0, 3};
        QTest::newRow("case ignored")
            << "g01"
            << "G01" << QList<int>{0, 0} << false << false << false << QList<int>{0, 0};
        QTest::newRow("case kept") << "g01"
                                   << "G01" << QList<int>{0, 0} << true << false << false << none;
        QTest::newRow("non-ASCII case")
            << "(ÄRGER)"
            << "ärger" << QList<int>{0, 0} << false << false << false << QList<int>{0, 1};
        QTest::newRow("whole word skips a longer one")
            << "X10 X1 "
            << "X1" << QList<int>{0, 0} << false << true << false << QList<int>{0, 4};
        // The "X1" in "X1.5" is rejected because the decimal point continues the word; the one at
        // column 5 is bounded by a space and the line's end.
        QTest::newRow("decimal point is part of a word")
            << "X1.5 X1"
            << "X1" << QList<int>{0, 0} << false << true << false << QList<int>{0, 5};
        QTest::newRow("backward") << "X1 X1\nX1"
                                  << "X1" << QList<int>{1, 0} << false << false << true
                                  << QList<int>{0, 3};
        // A backward search takes only matches that begin before the start position. The match at
        // column 3 is passed over and the one at 0 found, so repeated searches from the last hit
        // move on.
        QTest::newRow("backward skips a match at from")
            << "X1 X1"
            << "X1" << QList<int>{0, 3} << false << false << true << QList<int>{0, 0};
        QTest::newRow("backward from the start")
            << "X1"
            << "X1" << QList<int>{0, 0} << false << false << true << none;
        QTest::newRow("backward whole word")
            << "X1 X10"
            << "X1" << QList<int>{0, 6} << false << true << true << QList<int>{0, 0};
        QTest::newRow("missing") << "G01\nG02"
                                 << "G03" << QList<int>{0, 0} << false << false << false << none;
        QTest::newRow("empty needle") << "G01"
                                      << "" << QList<int>{0, 0} << false << false << false << none;
        // A needle with a line break isn't found even where the text holds exactly that sequence,
        // so a match always lies within one line.
        QTest::newRow("needle with a line break")
            << "A\nB"
            << "A\nB" << QList<int>{0, 0} << false << false << false << none;
    }
    void find() {
        QFETCH(QString, text);
        QFETCH(QString, needle);
        QFETCH(QList<int>, from);
        QFETCH(bool, case_sensitive);
        QFETCH(bool, whole_word);
        QFETCH(bool, backward);
        QFETCH(QList<int>, found);
        const LineStore s = store_with(text);
        const auto hit =
            s.find(needle, {from[0], from[1]}, FindOptions{case_sensitive, whole_word, backward});
        QCOMPARE(bool(hit), !found.isEmpty());
        if (hit) {
            QCOMPARE(hit->begin, (TextPos{found[0], found[1]}));
            // A match lies on one line and is as long as the needle, also when case is ignored, so
            // its end follows from its begin.
            QCOMPARE(hit->end, (TextPos{found[0], found[1] + int(needle.size())}));
        }
    }

    void find_in_a_latin1_file() {
        LineStore s;
        s.load("G01\n(MA\xdf"
               "E \xc4)\n",
               true);
        // The search is for the small letter while the file holds the capital as one Latin-1 byte,
        // so case must be folded outside ASCII as well. Column 6 counts characters: in UTF-8 the ß
        // before it would put the byte offset at 7.
        const auto hit = s.find(QStringLiteral("ä"), {0, 0}, FindOptions{});
        QVERIFY(hit);
        QCOMPARE(hit->begin, (TextPos{1, 6}));
    }

    void replace_all_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("needle");
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<bool>("case_sensitive");
        QTest::addColumn<bool>("whole_word");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("changed_lines");
        QTest::newRow("simple") << "X1 Y1\nY2\nX1"
                                << "X1"
                                << "X2" << false << false << "X2 Y1\nY2\nX2" << 2
                                << QList<int>{0, 2};
        QTest::newRow("case kept") << "x1 X1"
                                   << "X1"
                                   << "X9" << true << false << "x1 X9" << 1 << QList<int>{0};
        QTest::newRow("case ignored") << "x1 X1"
                                      << "X1"
                                      << "X9" << false << false << "X9 X9" << 2 << QList<int>{0};
        QTest::newRow("whole word") << "X1 X10"
                                    << "X1"
                                    << "X5" << false << true << "X5 X10" << 1 << QList<int>{0};
        // The search goes on after the text just put in, not inside it. Otherwise "X" replaced by
        // "XX" would match its own result without end.
        QTest::newRow("replacement holds the needle")
            << "X X"
            << "X"
            << "XX" << false << false << "XX XX" << 2 << QList<int>{0};
        QTest::newRow("line breaks") << "A;B\nC;D"
                                     << ";"
                                     << "\n"
                                     << false << false << "A\nB\nC\nD" << 2 << QList<int>{0, 2};
        QTest::newRow("removal") << "G01 X1."
                                 << " "
                                 << "" << false << false << "G01X1." << 1 << QList<int>{0};
        QTest::newRow("none") << "ABC"
                              << "Z"
                              << "Y" << false << false << "ABC" << 0 << QList<int>{};
    }
    void replace_all() {
        QFETCH(QString, text);
        QFETCH(QString, needle);
        QFETCH(QString, replacement);
        QFETCH(bool, case_sensitive);
        QFETCH(bool, whole_word);
        QFETCH(QString, after);
        QFETCH(int, count);
        QFETCH(QList<int>, changed_lines);
        LineStore s = store_with(text);
        QList<int> changed;
        // The return value counts matches, while the callback runs once for a changed line: "x1
        // X1" with case ignored gives 2 replacements and one call.
        const int n = s.replace_all(needle, replacement, FindOptions{case_sensitive, whole_word},
                                    [&](int line, const QString& was, const QString& is) {
                                        // On failure QVERIFY leaves only this lambda; the test is
                                        // marked as failed, yet replace_all() runs on.
                                        QVERIFY(was != is);
                                        changed << line;
                                    });
        QCOMPARE(n, count);
        QCOMPARE(s.text(), after);
        QCOMPARE(changed, changed_lines);
    }

    void unedited_lines_encode_to_their_own_bytes_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("latin1");
        QTest::addColumn<QByteArray>("eol");
        QTest::addColumn<bool>("final_eol");
        QTest::newRow("CR LF") << QByteArray("%\r\nO1\r\nM30\r\n%\r\n") << false
                               << QByteArray("\r\n") << true;
        QTest::newRow("CR, no final")
            << QByteArray("%\rO1\rM30\r%") << false << QByteArray("\r") << false;
        QTest::newRow("UTF-8") << QByteArray("(\xc3\x84)\nM30\n") << false << QByteArray("\n")
                               << true;
        QTest::newRow("Latin-1") << QByteArray("(\xc4)\nM30\n") << true << QByteArray("\n") << true;
        QTest::newRow("empty") << QByteArray() << false << QByteArray("\r\n") << false;
        QTest::newRow("one empty line") << QByteArray("\n") << false << QByteArray("\n") << true;
        // The line end given to encode() is CR LF, but the lines that came with LF or CR must keep
        // theirs. A round trip that used the given one throughout would change the file.
        QTest::newRow("mixed line ends") << QByteArray("%\r\nO1\nN10\rN20\r\n\r\n\nM30\n%") << false
                                         << QByteArray("\r\n") << false;
        // The last line keeps its own LF, although CR LF is given as the usual line end.
        QTest::newRow("mixed, final LF")
            << QByteArray("%\r\nO1\nM30\r\n%\n") << false << QByteArray("\r\n") << true;
    }
    void unedited_lines_encode_to_their_own_bytes() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, latin1);
        QFETCH(QByteArray, eol);
        QFETCH(bool, final_eol);
        LineStore s;
        s.load(bytes, latin1);
        QCOMPARE(s.encode(eol, final_eol, latin1), bytes);
    }

    // In a file with mixed line ends each line keeps the end it had; a break made by
    // editing takes the file's usual one (given to encode).
    void edits_keep_each_line_end_data() {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("line changed") << "set N10" << QByteArray("%\r\nO1\nN10 G0\rM30\r\n");
        // The new break takes the usual CR LF, and the second half, "10", keeps the CR that ended
        // the whole line.
        QTest::newRow("line split") << "split N10" << QByteArray("%\r\nO1\nN\r\n10\rM30\r\n");
        // Removing the break after "O1" takes its LF away. The joined line ends as its second part
        // did, with CR.
        QTest::newRow("lines joined") << "join O1" << QByteArray("%\r\nO1N10\rM30\r\n");
        QTest::newRow("line removed") << "remove N10" << QByteArray("%\r\nO1\nM30\r\n");
        // "M30" keeps its CR LF, and the new last line gets the usual one because encode() is told
        // to write a final line end.
        QTest::newRow("line added at the end")
            << "append" << QByteArray("%\r\nO1\nN10\rM30\r\n%\r\n");
        QTest::newRow("replace all") << "replace" << QByteArray("%\r\nP1\nN10\rM30\r\n");
    }
    void edits_keep_each_line_end() {
        QFETCH(QString, edit);
        QFETCH(QByteArray, bytes);
        LineStore s;
        s.load("%\r\nO1\nN10\rM30\r\n", false);
        if (edit == "set N10")
            s.set_line(2, QStringLiteral("N10 G0"));
        else if (edit == "split N10")
            s.insert({2, 1}, QStringLiteral("\n"));
        else if (edit == "join O1")
            s.remove({{1, 2}, {2, 0}});
        else if (edit == "remove N10")
            s.remove({{2, 0}, {3, 0}});
        else if (edit == "append")
            s.insert(s.end(), QStringLiteral("\n%"));
        else if (edit == "replace")
            s.replace_all(QStringLiteral("O1"), QStringLiteral("P1"), {});
        QCOMPARE(s.encode("\r\n", true, false), bytes);
    }

    void edited_lines_follow_the_file_encoding() {
        LineStore s;
        s.load("(\xc4)\nM30\n", true);
        s.set_line(1, QStringLiteral("M30 (Ü)"));
        QVERIFY(s.fits_latin1());
        // The two lines have different origins, one still as loaded and one set from a QString,
        // and both must come out in the encoding asked for. In UTF-8 the untouched byte \xc4 has
        // to become \xc3\x84.
        QCOMPARE(s.encode("\n", true, true), QByteArray("(\xc4)\nM30 (\xdc)\n"));
        QCOMPARE(s.encode("\n", true, false), QByteArray("(\xc3\x84)\nM30 (\xc3\x9c)\n"));
        // The euro sign isn't in Latin-1, so one such line is enough to make the whole text unfit
        // for it.
        s.set_line(1, QStringLiteral("M30 (€)"));
        QVERIFY(!s.fits_latin1());
    }

    // Edits leave old line versions behind; compaction must drop them and keep every line
    // (and the bytes of lines never edited) as they were.
    void compaction_keeps_text_and_bytes() {
        QByteArray bytes;
        const int lines = 60000;
        for (int i = 0; i < lines; ++i)
            bytes += "N" + QByteArray::number(i) + " (MA\xdf" + "E) X1.0\n";
        LineStore s;
        s.load(bytes, true);
        QStringList expected = lines_of(s);
        // Only the even lines are set, four times over: 120000 versions are written and 30000 of
        // them are still in use at the end. The odd lines stay as loaded, to show that compaction
        // carries their Latin-1 bytes along.
        for (int round = 0; round < 4; ++round)
            for (int i = 0; i < lines; i += 2) {
                expected[i] = QStringLiteral("L%1 R%2 Ä").arg(i).arg(round);
                s.set_line(i, expected[i]);
            }
        QCOMPARE(lines_of(s), expected);
        // The store may hold up to twice the bytes in use plus 1 MiB. This bounds the garbage
        // without asking for a compaction at each edit.
        QVERIFY2(
            s.held_bytes() <= 2 * s.live_bytes() + (1 << 20),
            qPrintable(QStringLiteral("held %1, live %2").arg(s.held_bytes()).arg(s.live_bytes())));
        const QByteArray out = s.encode("\n", true, true);
        const QList<QByteArray> out_lines = out.split('\n');
        const QList<QByteArray> in_lines = bytes.split('\n');
        for (int i = 1; i < lines; i += 2)
            QCOMPARE(out_lines[i], in_lines[i]);
        QCOMPARE(out_lines[0], QStringLiteral("L0 R3 Ä").toLatin1());
    }

    void deleting_everything_frees_the_file_bytes() {
        LineStore s;
        // One line of 4 MiB makes nearly all of the held bytes file bytes. After the removal less
        // than 1 MiB may remain, so the loaded buffer itself has to go.
        s.load(QByteArray(4 << 20, 'X') + "\nY\n", false);
        s.remove({{0, 0}, s.end()});
        QVERIFY(s.is_empty());
        QVERIFY(s.held_bytes() < (1 << 20));
    }

    void longest_line_follows_edits() {
        LineStore s = store_with("AB\nABCDEF\nA");
        QCOMPARE(s.longest_line_bytes(), 6);
        // When the longest line shrinks, the next longest has to be found again: "ABCDEF" becomes
        // "X", and "AB" leaves 2.
        s.set_line(1, QStringLiteral("X"));
        QCOMPARE(s.longest_line_bytes(), 2);
        s.insert({2, 1}, QStringLiteral("1234567"));
        QCOMPARE(s.longest_line_bytes(), 8);

        // Two lines share the greatest length, so changing one must leave the maximum at 4. It
        // falls only when the second is cut as well, to "A".
        LineStore twins = store_with("ABCD\nABCD\nA");
        QCOMPARE(twins.longest_line_bytes(), 4);
        twins.set_line(0, QStringLiteral("X"));
        QCOMPARE(twins.longest_line_bytes(), 4);
        twins.remove({{1, 1}, {1, 4}});
        QCOMPARE(twins.longest_line_bytes(), 1);
    }

    // A rewrite changes lines in place with their line ends and encoding kept; the block it
    // gives swaps the old lines back, byte for byte, and the block that comes back swaps the
    // new ones in again.
    void rewrite_and_swap_back_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("latin1");
        QTest::addColumn<QString>("edit_first"); // a line set before the rewrite, or none
        QTest::addColumn<int>("stop_after");
        QTest::addColumn<QByteArray>("rewritten");
        const QByteArray mixed("%\r\nN1 G0\nO1\rN2 G1\r\nM30\n");
        QTest::newRow("mixed line ends")
            << mixed << false << "" << -1 << QByteArray("%\r\nN1 G0 M8\nO1\rN2 G1 M8\r\nM30\n");
        // The "%" line counts as seen although it isn't changed, so the rewrite stops after "N1
        // G0" and "N2 G1" keeps its text.
        QTest::newRow("stopped after the second line")
            << mixed << false << "" << 2 << QByteArray("%\r\nN1 G0 M8\nO1\rN2 G1\r\nM30\n");
        QTest::newRow("edited lines are copied")
            << mixed << false << "N0 X\u00dc" << -1
            << QByteArray("N0 X\xc3\x9c M8\r\nN1 G0 M8\nO1\rN2 G1 M8\r\nM30\n");
        // The expected bytes are UTF-8 because the test encodes with latin1 off, whatever the file
        // was loaded as.
        QTest::newRow("Latin-1") << QByteArray("N1 (\xc4)\nN2\n") << true << "" << -1
                                 << QByteArray("N1 (\xc3\x84) M8\nN2 M8\n");
    }
    void rewrite_and_swap_back() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, latin1);
        QFETCH(QString, edit_first);
        QFETCH(int, stop_after);
        QFETCH(QByteArray, rewritten);
        LineStore s;
        s.load(bytes, latin1);
        if (!edit_first.isEmpty())
            s.set_line(0, edit_first);
        // This is taken after the first edit, so swapping back must restore the edited line and
        // not the one in the file.
        const QByteArray before = s.encode("\n", true, false);
        FnRewriter r;
        r.f = coolant;
        r.stop_after = stop_after;
        auto block = s.rewrite(r);
        QVERIFY(block);
        QCOMPARE(s.encode("\n", true, false), rewritten);
        // A swap uses up the block it is given and returns the opposite one, as undo and redo
        // need. The second round shows that blocks which came out of a swap work as well as the
        // one from rewrite().
        for (int round = 0; round < 2; ++round) {
            block = s.swap_lines(std::move(*block));
            QCOMPARE(s.encode("\n", true, false), before);
            block = s.swap_lines(std::move(*block));
            QCOMPARE(s.encode("\n", true, false), rewritten);
        }
        // live_bytes() counts the text of the lines without their line ends, so CR and LF are
        // taken off. The UTF-8 size also fits the Latin-1 row, as both of its lines were
        // rewritten.
        QCOMPARE(s.live_bytes(),
                 qsizetype(rewritten.size() - rewritten.count('\n') - rewritten.count('\r')));
    }

    void rewrite_without_a_change_gives_nothing() {
        LineStore s = store_with("%\nO1\n%");
        FnRewriter r;
        r.f = coolant;
        // No line starts with "N", so there is nothing to swap back and rewrite() returns no
        // block. A caller has to test the result before using it.
        QVERIFY(!s.rewrite(r));
        QCOMPARE(s.text(), QStringLiteral("%\nO1\n%"));
    }

    // The old lines of a loaded file are swapped back after the file's bytes have left the
    // store (a compaction), and a block that no longer fits the text changes nothing.
    void old_lines_outlive_a_compaction() {
        QByteArray bytes;
        for (int i = 0; i < 50000; ++i)
            bytes += "N" + QByteArray::number(i) + " G01 X1.\r\n";
        LineStore s;
        s.load(bytes, false);
        FnRewriter r;
        r.f = coolant;
        auto block = s.rewrite(r);
        QVERIFY(block);
        const QByteArray rewritten = s.encode("\r\n", true, false);
        // Setting a line to its own text keeps the content but leaves an old version behind. The
        // block stays outside the store all the while and must still hold the old lines.
        for (int round = 0; round < 3; ++round)
            for (int i = 0; i < s.line_count(); ++i)
                s.set_line(i, s.line(i)); // garbage until the store compacts
        QVERIFY(s.held_bytes() < 3 * s.live_bytes());
        QCOMPARE(s.encode("\r\n", true, false), rewritten);
        auto back = s.swap_lines(std::move(*block));
        QCOMPARE(s.encode("\r\n", true, false), bytes);
        s.swap_lines(std::move(back));
        QCOMPARE(s.encode("\r\n", true, false), rewritten);

        // The second rewrite adds " M8" again and gives a block of 50000 lines. The two-line store
        // must refuse it and hand it back whole, so that the caller doesn't lose the old lines.
        LineStore shorter = store_with("N1\nN2");
        auto wide = s.rewrite(r);
        QVERIFY(wide);
        const LineStore::LineBlock refused = shorter.swap_lines(std::move(*wide));
        QCOMPARE(refused.line_count(), 50000);
        QCOMPARE(shorter.text(), QStringLiteral("N1\nN2"));
    }

    // Random edits checked against a plain QString holding the same text.
    void random_edits_match_a_plain_string() {
        // The fixed seed makes a failing run repeat with the same edits.
        QRandomGenerator rng(20240611);
        const QStringList pieces{"G01", " X1.5", "\n", "\r\n", "Ä", "€", "", "N10\nN20\n", "\r"};
        const QStringList whole_lines{"G01", " X1.5", "Ä", "", "A\nB"};
        LineStore s;
        s.load("%\nO1000\nN10 G00 X0 Y0\nM30\n%\n", false);
        // The model starts from text() and not from the loaded bytes, because the final line end
        // isn't part of the text.
        QString model = s.text();
        // Turns a position into an index in the model, with one added for the "\n" of each line
        // before it: in the starting text {1, 2} gives 1 + 1 + 2 = 4. It reads the model as it is
        // now, so it must be called before the model changes.
        auto offset_of = [&](TextPos p) {
            const QStringList lines = model.split('\n');
            qsizetype at = 0;
            for (int n = 0; n < p.line; ++n)
                at += lines[n].size() + 1;
            return at + p.column;
        };
        auto random_pos = [&] {
            const int line = int(rng.bounded(s.line_count()));
            // bounded() excludes its upper limit. The added 1 lets the column be the line's end,
            // and keeps the limit above 0 on an empty line.
            return TextPos{line, int(rng.bounded(s.line_length(line) + 1))};
        };
        for (int step = 0; step < 3000; ++step) {
            const int op = int(rng.bounded(3));
            if (op == 0) {
                const TextPos at = random_pos();
                QString text = pieces[rng.bounded(pieces.size())];
                s.insert(at, text);
                // The store gets the raw piece, the model one with "\n" only. CR LF must be
                // replaced first; the other way round it would turn into two breaks.
                text.replace("\r\n", "\n").replace('\r', '\n');
                model.insert(offset_of(at), text);
            } else if (op == 1) {
                TextPos a = random_pos();
                TextPos b = random_pos();
                if (b < a)
                    std::swap(a, b);
                // Both offsets are worked out before the removal, while the positions still fit
                // the model.
                const qsizetype from = offset_of(a);
                const qsizetype to = offset_of(b);
                QCOMPARE(s.text({a, b}), model.mid(from, to - from));
                s.remove({a, b});
                model.remove(from, to - from);
            } else {
                const int line = int(rng.bounded(s.line_count()));
                const QString text = whole_lines[rng.bounded(whole_lines.size())];
                s.set_line(line, text);
                QStringList lines = model.split('\n');
                // The text may be "A\nB", which puts one more line into the model when joined.
                // set_line() must split it in the same way, and the line count at the end checks
                // this too.
                lines[line] = text;
                model = lines.join('\n');
            }
            QCOMPARE(s.text(), model);
        }
        QCOMPARE(s.line_count(), int(model.count('\n')) + 1);
    }
};

QTEST_GUILESS_MAIN(TestLineStore)
#include "test_line_store.moc"
