/*
 * Checks how one program line becomes the bytes a machine receives, given the profile's code, line
 * end, comment and strip settings. Each table row builds a profile and passes one line through
 * three forms of prepare_line, which must agree on the bytes and on whether the line is sent at
 * all. The rows also fix the order of the steps: strip characters go first, then the first
 * comment, then NULs are inserted. The later tests cover the caller's output buffer: its reuse,
 * input that lies inside it, and a buffer shared with another byte array.
 */
#include "settings/control_string.h"
#include "settings/machine_profile.h"
#include "support/byte_literals.h"
#include "transfer/line_preparation.h"

#include <QtTest>

namespace {

const QByteArray CRLF("\r\n");
// Built from a count and a fill byte, because a byte array made from a plain C string would end at
// the first NUL.
const QByteArray NULS(8, '\0');

// A profile as the settings store leaves it after a load: the strip set derived from
// StripChars.
MachineProfile profile(int format, int eob, bool skipComments, const QString& start,
                       const QString& end, const QString& stripChars) {
    MachineProfile p;
    p.PunchType = format;
    p.EOB = eob;
    p.SkipComments = skipComments;
    p.StartCommentChar = start;
    p.EndCommentChar = end;
    p.StripChars = stripChars;
    // Setting StripChars alone leaves strip_set underived, so the helper translates it here. The
    // text form names characters by decimal code: "<32>" removes blanks in the rows below.
    p.strip_set = translate_control_string(stripChars.toLatin1(), true, format);
    return p;
}

} // namespace

// Qt Test calls prepares_lines_data first and then runs prepares_lines once for each row; the
// other slots run once each.
class TestLinePreparation : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void prepares_lines_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("eob");
        QTest::addColumn<bool>("skipComments");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("strip");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QByteArray>("expected");
        // Plain int copies, because QTest checks the type of every cell against its column, and
        // these columns are int.
        const int A = FORMAT_ASCII, E = FORMAT_EIA, I = FORMAT_ISO;
        const int CL = EOL_CRLF, LCC = EOL_LFCRCR;
        const QString o("("), c(")"), none;
        // The return type must be spelled out: a lambda would otherwise return QTestData by value,
        // and that class cannot be copied.
        auto row = [](const char* name) -> QTestData& { return QTest::newRow(name); };

        // Code conversion and end of line.
        row("ISO G01 X1.0") << I << CL << false << o << c << none << QByteArray("G01 X1.0") << true
                            << bytes({0x47, 0x30, 0xB1, 0xA0, 0xD8, 0xB1, 0x2E, 0x30, 0x8D, 0x0A});
        // EIA ends a line with the single byte 0x80 whatever EOB says: this row asks for CR LF and
        // the next for LF CR CR, and both expect 0x80.
        row("EIA N10") << E << CL << false << o << c << none << QByteArray("N10") << true
                       << bytes({0x45, 0x01, 0x20, 0x80});
        row("EIA lower case") << E << LCC << false << o << c << none << QByteArray("g1") << true
                              << bytes({0x10, 0x01, 0x80});
        row("ASCII LF/CR/CR") << A << LCC << false << o << c << none << QByteArray("M30") << true
                              << QByteArray("M30\n\r\r");
        // The ISO conversion adds even parity to 7-bit characters, as "1" (0x31, three bits set)
        // becomes 0xB1. A byte that already has its top bit set passes through as it is.
        row("ISO high byte unchanged") << I << CL << false << o << c << none << bytes({0xA5})
                                       << true << bytes({0xA5, 0x8D, 0x0A});
        row("unknown EOB appends nothing")
            << A << 4 << false << o << c << none << QByteArray("M30") << true << QByteArray("M30");

        // Comments.
        row("first comment only") << A << CL << true << o << c << none
                                  << QByteArray("N10 (A) G01 (B)") << true
                                  << QByteArray("N10  G01 (B)") + CRLF;
        // When skipping the comment leaves nothing, prepare_line returns false and no line end is
        // produced, so the machine gets no empty block.
        row("only a comment") << A << CL << true << o << c << none << QByteArray("(ONLY A COMMENT)")
                              << false << QByteArray();
        row("only a comment, ISO")
            << I << CL << true << o << c << none << QByteArray("(X)") << false << QByteArray();
        // Without the closing character nothing is cut, so an unfinished comment reaches the
        // machine whole.
        row("unclosed comment kept") << A << CL << true << o << c << none << QByteArray("N10 (OPEN")
                                     << true << QByteArray("N10 (OPEN") + CRLF;
        // The end character is searched for after the start character, so the leading ")" neither
        // closes a comment nor disappears.
        row("end before start") << A << CL << true << o << c << none << QByteArray(")N10 (A) G1")
                                << true << QByteArray(")N10  G1") + CRLF;
        // With an empty end character the comment runs to the end of the line. In the next row it
        // starts at the first character, so " X1" is dropped with it and nothing is sent.
        row("no end character") << A << CL << true << o << none << none
                                << QByteArray("N10 G01 (ROUGH") << true
                                << QByteArray("N10 G01 ") + CRLF;
        row("no end character, whole line") << A << CL << true << o << none << none
                                            << QByteArray("(ROUGH) X1") << false << QByteArray();
        row("stripping off") << A << CL << false << o << c << none << QByteArray("(A)") << true
                             << QByteArray("(A)") + CRLF;
        row("no start character") << A << CL << true << none << c << none << QByteArray("(A)")
                                  << true << QByteArray("(A)") + CRLF;
        // The CR LF already on the line does not count as content: it comes off before the line is
        // judged empty.
        row("comment-only line with CR LF")
            << A << CL << true << o << c << none << QByteArray("(A)\r\n") << false << QByteArray();
        row("blank line with comment stripping")
            << A << CL << true << o << c << none << QByteArray() << false << QByteArray();
        // Markers may be longer than one character and must match whole, so the single "/" before
        // "//" stays.
        row("longer markers") << A << CL << true << QString("//") << none << none
                              << QByteArray("G01 X1 / // ROUGH") << true
                              << QByteArray("G01 X1 / ") + CRLF;

        // "$" before "%".
        row("dollar then percent") << A << CL << false << o << c << none << QByteArray("$1%")
                                   << true << QByteArray("$1") + NULS + "%" + CRLF;
        // The eight NULs go in front of the line's first "%", and only when a "$" stands before
        // it. In "%$1%" the first "%" precedes the "$", so the second one gets no NULs either.
        row("percent then dollar") << A << CL << false << o << c << none << QByteArray("%$1")
                                   << true << QByteArray("%$1") + CRLF;
        row("only the first percent") << A << CL << false << o << c << none << QByteArray("$1%%")
                                      << true << QByteArray("$1") + NULS + "%%" + CRLF;
        row("percent dollar percent") << A << CL << false << o << c << none << QByteArray("%$1%")
                                      << true << QByteArray("%$1%") + CRLF;
        // The inserted NULs are converted like the rest of the line and come out as 0x10, the same
        // byte that "$" gives here.
        row("EIA dollar then percent")
            << E << CL << false << o << c << none << QByteArray("$1%") << true
            << bytes({0x10, 0x01, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x5B, 0x80});
        // Strip code 0 would remove the NULs if stripping ran after they were inserted.
        row("NULs come after stripping")
            << A << CL << false << o << c << QString("<0>") << QByteArray("$1%") << true
            << QByteArray("$1") + NULS + "%" + CRLF;

        // Line endings already on the line.
        row("CR LF not doubled") << A << CL << false << o << c << none << QByteArray("M30\r\n")
                                 << true << QByteArray("M30") + CRLF;
        // The whole run of trailing CR and LF characters is replaced by one line end from the
        // profile.
        row("several endings") << I << CL << false << o << c << none << QByteArray("M30\n\r\r\n")
                               << true << bytes({0x4D, 0x33, 0x30, 0x8D, 0x0A});
        // A blank line is sent as a bare line end while comment skipping is off; with skipping on,
        // the same line is not sent at all.
        row("blank line") << A << CL << false << o << c << none << QByteArray() << true << CRLF;
        row("blank line ISO") << I << CL << false << o << c << none << QByteArray("\r\n") << true
                              << bytes({0x8D, 0x0A});
        // Only trailing CR and LF are removed. The cast keeps the cell an int, as the eob column
        // requires.
        row("inner CR kept") << A << int(EOL_LF) << false << o << c << none << QByteArray("A\rB")
                             << true << QByteArray("A\rB\n");

        // Strip characters.
        row("strip blanks") << A << CL << false << o << c << QString("<32>")
                            << QByteArray(" N10 G01  X1 ") << true << QByteArray("N10G01X1") + CRLF;
        // Once "(" and ")" are stripped there is no comment left to recognise, so the "A" is sent.
        row("strip before comments") << A << CL << true << o << c << QString("()")
                                     << QByteArray("N10 (A)") << true << QByteArray("N10 A") + CRLF;
        row("stripped to nothing")
            << A << CL << false << o << c << QString("<32>") << QByteArray("   ") << true << CRLF;
        row("stripped to nothing, comments on") << A << CL << true << o << c << QString("<32>")
                                                << QByteArray("   ") << false << QByteArray();
    }
    void prepares_lines() {
        QFETCH(int, format);
        QFETCH(int, eob);
        QFETCH(bool, skipComments);
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QString, strip);
        QFETCH(QByteArray, line);
        QFETCH(bool, sent);
        QFETCH(QByteArray, expected);
        const MachineProfile p = profile(format, eob, skipComments, start, end, strip);

        // The old content must be replaced, not appended to, and must also be gone when the line
        // is not sent: those rows expect an empty buffer.
        QByteArray out("stale bytes from the previous line");
        QCOMPARE(prepare_line(QByteArrayView(line), p, out), sent);
        QCOMPARE(out, expected);

        const std::optional<QByteArray> copy = prepare_line(QByteArrayView(line), p);
        QCOMPARE(copy.has_value(), sent);
        if (copy)
            QCOMPARE(*copy, expected);

        // Latin-1 maps bytes 0 to 255 onto the same code points, so the row with 0xA5 works here
        // too. The temporary string lives until the comparison is done, which keeps the view
        // valid.
        QByteArray fromText;
        QCOMPARE(prepare_line(QStringView(QString::fromLatin1(line)), p, fromText), sent);
        QCOMPARE(fromText, expected);
    }

    // A character outside Latin-1, here the euro sign, becomes "?", while 0xE9 keeps its value
    // because its top bit is already set.
    void editor_text_goes_out_as_latin1() {
        const MachineProfile p = profile(FORMAT_ISO, EOL_LF, false, "(", ")", {});
        QByteArray out;
        QVERIFY(prepare_line(QStringView(u"\u00E9\u20AC"), p, out));
        QCOMPARE(out, bytes({0xE9, '?', 0x0A})); // "?" (0x3F) has even parity
    }

    void one_buffer_serves_every_line() {
        const MachineProfile p = profile(FORMAT_ASCII, EOL_CRLF, true, "(", ")", {});
        QByteArray out;
        QVERIFY(prepare_line(QByteArrayView("N10 G01 X100.0 Y200.0 (LONG LINE)"), p, out));
        // Equal pointers later on prove that the shorter line caused no new allocation; constData
        // does not detach, so taking the pointer changes nothing.
        const char* buffer = out.constData();
        QVERIFY(prepare_line(QByteArrayView("M30"), p, out));
        QCOMPARE(out, QByteArray("M30\r\n"));
        QVERIFY(out.constData() == buffer); // a shorter line reuses the buffer
        QVERIFY(!prepare_line(QByteArrayView("(END)"), p, out));
        QVERIFY(out.isEmpty());
    }

    // The input view points into the buffer being written. Blanks and comment go first, leaving
    // "$1%"; the eight NULs and the CR LF then make 13 bytes out of the original 7. Writing before
    // the input has been read, or growing the buffer under the view, would spoil the result.
    void line_may_live_in_the_output_buffer() {
        const MachineProfile p = profile(FORMAT_ISO, EOL_CRLF, true, "(", ")", "<32>");
        QByteArray out("$1 (A)%");
        QVERIFY(prepare_line(QByteArrayView(out), p, out));
        QCOMPARE(out, bytes({0x24, 0xB1, 0, 0, 0, 0, 0, 0, 0, 0, 0xA5, 0x8D, 0x0A}));
    }

    void leaves_a_shared_input_alone() {
        const MachineProfile p = profile(FORMAT_ISO, EOL_CRLF, false, "(", ")", {});
        const QByteArray line("G1");
        // Both arrays refer to the same bytes until one is changed. Writing the parity bit of "1"
        // in place without detaching would turn the "1" in the constant `line` into 0xB1 as well.
        QByteArray out = line; // shares its buffer with `line`
        QVERIFY(prepare_line(QByteArrayView(line), p, out));
        QCOMPARE(line, QByteArray("G1"));
        QCOMPARE(out, bytes({0x47, 0xB1, 0x8D, 0x0A}));
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc include stays below the class
// because Q_OBJECT is used in a .cpp file.
QTEST_GUILESS_MAIN(TestLinePreparation)
#include "test_line_preparation.moc"
