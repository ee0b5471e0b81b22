/*
 * Checks how program lines become tape bytes: parity for ISO, a table lookup for EIA, no change
 * for ASCII. One slot compares the EIA lookups with EIA_PAIRS over the 256 byte values, and
 * another sends the program's own strings through both directions. The later slots convert whole
 * lines and build end-of-line bytes with the same codes, so a changed table entry can fail in more
 * than one place.
 */
#include "settings/machine_profile.h"
#include "support/byte_literals.h"
#include "transfer/code_tables.h"

#include <QtTest>

namespace {

// The EIA code as a list of pairs, written out independently of the program's two strings.
struct EiaPair {
    unsigned char plain;
    unsigned char eia;
};
// The pairs are one to one: no plain byte and no code occurs twice, so the same list can check
// both directions. Lower case letters, NUL and carriage return are absent and count as unknown.
const EiaPair EIA_PAIRS[] = {
    {0x20, 0x10}, {'0', 0x20},  {'1', 0x01},  {'2', 0x02},  {'3', 0x13}, {'4', 0x04},  {'5', 0x15},
    {'6', 0x16},  {'7', 0x07},  {'8', 0x08},  {'9', 0x19},  {'A', 0x61}, {'B', 0x62},  {'C', 0x73},
    {'D', 0x64},  {'E', 0x75},  {'F', 0x76},  {'G', 0x67},  {'H', 0x68}, {'I', 0x79},  {'J', 0x51},
    {'K', 0x52},  {'L', 0x43},  {'M', 0x54},  {'N', 0x45},  {'O', 0x46}, {'P', 0x57},  {'Q', 0x58},
    {'R', 0x49},  {'S', 0x32},  {'T', 0x23},  {'U', 0x34},  {'V', 0x25}, {'W', 0x26},  {'X', 0x37},
    {'Y', 0x38},  {'Z', 0x29},  {'%', 0x5B},  {'&', 0x0E},  {'/', 0x31}, {0x08, 0x2A}, {',', 0x3B},
    {0x09, 0x3E}, {0x14, 0x14}, {'-', 0x40},  {0x12, 0x12}, {'+', 0x70}, {'(', 0x1A},  {'.', 0x6B},
    {')', 0x4A},  {0x0A, 0x80}, {0x11, 0x11}, {0x13, 0x91},
};

// Adds up the bits that fall off the low end, so 0xA5 gives 4 and zero gives 0. With an unsigned
// argument zeros come in from the left, so the loop ends.
int bit_count(unsigned v) {
    int n = 0;
    for (; v; v >>= 1)
        n += int(v & 1);
    return n;
}

} // namespace

class TestCodeTables : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void iso_parity_is_even_over_all_bytes() {
        for (unsigned b = 0; b < 256; ++b) {
            const unsigned char out = iso_parity(static_cast<unsigned char>(b));
            // The top bit carries the parity, so a byte that already has it set is left alone,
            // even 0x80 with its single one bit. Converting twice therefore gives the same as
            // converting once.
            if (b >= 0x80) {
                QCOMPARE(unsigned(out), b); // high bytes pass unchanged
            } else {
                QCOMPARE(unsigned(out) & 0x7F, b);
                QVERIFY2(bit_count(out) % 2 == 0, qPrintable(QString::number(b, 16)));
            }
        }
        // '%' is 0x25 with three one bits, so the top bit is added; 'G' is 0x47 with four and
        // stays.
        QCOMPARE(int(iso_parity('%')), 0xA5);
        QCOMPARE(int(iso_parity('G')), 0x47);
        QCOMPARE(int(iso_parity(0x0D)), 0x8D);
        QCOMPARE(int(iso_parity(0x0A)), 0x0A);
    }

    void eia_table_matches_the_code() {
        QCOMPARE(int(std::size(EIA_PAIRS)), EIA_TABLE_SIZE);
        QCOMPARE(int(strlen(EIA_PLAIN)), EIA_TABLE_SIZE);
        bool plain_known[256] = {};
        bool eia_known[256] = {};
        for (const EiaPair& p : EIA_PAIRS) {
            // Starts as the opposite of the expected answer, so a lookup that leaves the flag
            // unset fails.
            bool found = false;
            QCOMPARE(int(ascii_to_eia(p.plain, &found)), int(p.eia));
            QVERIFY(found);
            QCOMPARE(eia_to_ascii(p.eia), int(p.plain));
            plain_known[p.plain] = eia_known[p.eia] = true;
        }
        // The 53 pairs leave 203 bytes unknown in either direction. An unknown plain byte gives
        // the same 0x10 as a real space, so only the flag tells them apart.
        for (int b = 0; b < 256; ++b) {
            bool found = true;
            if (!plain_known[b]) {
                QCOMPARE(int(ascii_to_eia(static_cast<unsigned char>(b), &found)), int(EIA_BLANK));
                QVERIFY2(!found, qPrintable(QString::number(b, 16)));
            }
            if (!eia_known[b])
                QCOMPARE(eia_to_ascii(static_cast<unsigned char>(b)), -1);
        }
    }

    void eia_round_trip_over_the_table() {
        for (int i = 0; i < EIA_TABLE_SIZE; ++i) {
            const auto plain = static_cast<unsigned char>(EIA_PLAIN[i]);
            const auto code = static_cast<unsigned char>(EIA_CODES[i]);
            QCOMPARE(eia_to_ascii(ascii_to_eia(plain)), int(plain));
            QCOMPARE(int(ascii_to_eia(static_cast<unsigned char>(eia_to_ascii(code)))), int(code));
        }
    }

    void line_code_conversion_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("format");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("ISO G01 X1.0") << QByteArray("G01 X1.0") << int(FORMAT_ISO)
                                      << bytes({0x47, 0x30, 0xB1, 0xA0, 0xD8, 0xB1, 0x2E, 0x30});
        QTest::newRow("ISO high bytes unchanged")
            << bytes({0x80, 0xA5, 0xFF}) << int(FORMAT_ISO) << bytes({0x80, 0xA5, 0xFF});
        QTest::newRow("EIA N10") << QByteArray("N10") << int(FORMAT_EIA)
                                 << bytes({0x45, 0x01, 0x20});
        // Unknown characters keep their place as 0x10, so the line keeps its length. The input
        // needs bytes() because a string literal would end at the NUL.
        QTest::newRow("EIA lower case and NUL become blanks")
            << bytes({'g', '1', 0x00, '$'}) << int(FORMAT_EIA) << bytes({0x10, 0x01, 0x10, 0x10});
        QTest::newRow("ASCII unchanged") << bytes({'g', 0x00, 0x0D, 0xFF}) << int(FORMAT_ASCII)
                                         << bytes({'g', 0x00, 0x0D, 0xFF});
        QTest::newRow("unknown format unchanged") << QByteArray("N10") << 7 << QByteArray("N10");
        QTest::newRow("empty") << QByteArray() << int(FORMAT_ISO) << QByteArray();
    }
    void line_code_conversion() {
        QFETCH(QByteArray, line);
        QFETCH(int, format);
        QFETCH(QByteArray, expected);
        const QByteArray original = line;
        // Without the leading :: the name would mean this test slot and not the free function.
        QCOMPARE(::line_code_conversion(line, format), expected);
        QCOMPARE(line, original); // the copying form leaves its input alone
        convert_line_code(line, format);
        QCOMPARE(line, expected);
    }

    // The conversion must detach a from the shared buffer before it writes, or b would change too.
    void converting_in_place_leaves_shared_copies_alone() {
        QByteArray a("%G1");
        const QByteArray b = a; // shares a's buffer
        convert_line_code(a, FORMAT_ISO);
        QCOMPARE(a, bytes({0xA5, 0x47, 0xB1}));
        QCOMPARE(b, QByteArray("%G1"));
    }

    // In EIA the four end-of-line kinds come out as the single code 0x80, which the table gives
    // for 0x0A. The ISO rows are the ASCII rows with parity: 0x0D has three one bits and becomes
    // 0x8D, 0x0A has two and stays. Values outside the known kinds and formats give no bytes, not
    // a default.
    void end_of_line_bytes_data() {
        QTest::addColumn<int>("eob");
        QTest::addColumn<int>("format");
        QTest::addColumn<QByteArray>("expected");
        const int A = FORMAT_ASCII, E = FORMAT_EIA, I = FORMAT_ISO;
        QTest::newRow("CRLF ASCII") << int(EOL_CRLF) << A << bytes({0x0D, 0x0A});
        QTest::newRow("CRLF EIA") << int(EOL_CRLF) << E << bytes({0x80});
        QTest::newRow("CRLF ISO") << int(EOL_CRLF) << I << bytes({0x8D, 0x0A});
        QTest::newRow("LFCRCR ASCII") << int(EOL_LFCRCR) << A << bytes({0x0A, 0x0D, 0x0D});
        QTest::newRow("LFCRCR EIA") << int(EOL_LFCRCR) << E << bytes({0x80});
        QTest::newRow("LFCRCR ISO") << int(EOL_LFCRCR) << I << bytes({0x0A, 0x8D, 0x8D});
        QTest::newRow("LF ASCII") << int(EOL_LF) << A << bytes({0x0A});
        QTest::newRow("LF EIA") << int(EOL_LF) << E << bytes({0x80});
        QTest::newRow("LF ISO") << int(EOL_LF) << I << bytes({0x0A});
        QTest::newRow("CR ASCII") << int(EOL_CR) << A << bytes({0x0D});
        QTest::newRow("CR EIA") << int(EOL_CR) << E << bytes({0x80});
        QTest::newRow("CR ISO") << int(EOL_CR) << I << bytes({0x8D});
        QTest::newRow("EOB 4") << 4 << A << QByteArray();
        QTest::newRow("EOB -1") << -1 << I << QByteArray();
        QTest::newRow("format 0") << int(EOL_CRLF) << 0 << QByteArray();
        QTest::newRow("format 4") << int(EOL_CRLF) << 4 << QByteArray();
    }
    void end_of_line_bytes() {
        QFETCH(int, eob);
        QFETCH(int, format);
        QFETCH(QByteArray, expected);
        QCOMPARE(eol_bytes(eob, format), expected);
        MachineProfile p;
        p.EOB = eob;
        p.PunchType = format;
        QCOMPARE(eol_bytes(p), expected);
    }
};

QTEST_GUILESS_MAIN(TestCodeTables)
#include "test_code_tables.moc"
