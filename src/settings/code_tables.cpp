/*
 * Converts line text to ISO or EIA code in place and supplies the matching end-of-line bytes. The
 * lookup arrays are computed at compile time, so a conversion only indexes them. EOL_TABLE holds
 * line ends already in the target code, so they need no conversion.
 */
#include "settings/code_tables.h"

#include "settings/machine_profile.h"

#include <array>
#include <bit>

namespace {

// Every line sent goes through these, so the table lookups are resolved once into
// 256-entry arrays built from the two strings (first match wins, as in a linear search).
struct EiaLookup {
    std::array<unsigned char, 256> to_eia{};
    std::array<bool, 256> has_eia{};
    std::array<short, 256> to_plain{};
};

constexpr EiaLookup make_eia_lookup() {
    EiaLookup t;
    for (int b = 0; b < 256; ++b) {
        // A character without an EIA code turns into EIA_BLANK, and only has_eia tells it from a
        // real match. The -1 for an unknown code is why to_plain holds shorts.
        t.to_eia[b] = EIA_BLANK;
        t.to_plain[b] = -1;
    }
    for (int i = EIA_TABLE_SIZE - 1; i >= 0; --i) { // backwards, so the first match stays
        const auto plain = static_cast<unsigned char>(EIA_PLAIN[i]);
        const auto code = static_cast<unsigned char>(EIA_CODES[i]);
        t.to_eia[plain] = code;
        t.has_eia[plain] = true;
        t.to_plain[code] = plain;
    }
    return t;
}

constexpr std::array<unsigned char, 256> make_iso_table() {
    std::array<unsigned char, 256> t{};
    // Bit 7 is set where the low seven bits hold an odd number of ones, giving even parity: 0x0D
    // has three and becomes 0x8D, 0x0A has two and stays. Bytes from 0x80 up pass unchanged.
    for (unsigned b = 0; b < 256; ++b)
        t[b] = static_cast<unsigned char>(b < 0x80 && (std::popcount(b) & 1) ? b | 0x80 : b);
    return t;
}

constexpr EiaLookup EIA = make_eia_lookup();
constexpr std::array<unsigned char, 256> ISO = make_iso_table();

// sizeof counts the terminating zero, hence the + 1.
static_assert(sizeof(EIA_PLAIN) == EIA_TABLE_SIZE + 1 && sizeof(EIA_CODES) == EIA_TABLE_SIZE + 1);

// End-of-line bytes by EOB (rows) and code format ASCII, EIA, ISO (columns).
struct Eol {
    const char* bytes;
    qsizetype size;
};
constexpr Eol EOL_TABLE[4][3] = {
    {{"\x0D\x0A", 2}, {"\x80", 1}, {"\x8D\x0A", 2}},
    {{"\x0A\x0D\x0D", 3}, {"\x80", 1}, {"\x0A\x8D\x8D", 3}},
    {{"\x0A", 1}, {"\x80", 1}, {"\x0A", 1}},
    {{"\x0D", 1}, {"\x80", 1}, {"\x8D", 1}},
};

} // namespace

unsigned char iso_parity(unsigned char c) {
    return ISO[c];
}

unsigned char ascii_to_eia(unsigned char c, bool* found) {
    if (found)
        *found = EIA.has_eia[c];
    return EIA.to_eia[c];
}

int eia_to_ascii(unsigned char eia) {
    return EIA.to_plain[eia];
}

void convert_line_code(char* data, qsizetype size, int code_format) {
    const unsigned char* table = nullptr;
    if (code_format == FORMAT_ISO)
        table = ISO.data();
    else if (code_format == FORMAT_EIA)
        table = EIA.to_eia.data();
    else
        return;
    // The inner cast keeps bytes from 0x80 up from becoming negative indexes where char is signed.
    for (qsizetype i = 0; i < size; ++i)
        data[i] = static_cast<char>(table[static_cast<unsigned char>(data[i])]);
}

void convert_line_code(QByteArray& line, int code_format) {
    if (code_format != FORMAT_ISO && code_format != FORMAT_EIA)
        return; // ASCII: leave a shared buffer shared
    convert_line_code(line.data(), line.size(), code_format);
}

QByteArray line_code_conversion(const QByteArray& line, int code_format) {
    // Shares the buffer until data() detaches it during conversion, so the caller's line keeps its
    // text.
    QByteArray out = line;
    convert_line_code(out, code_format);
    return out;
}

QByteArrayView eol_view(int eob, int code_format) {
    if (eob < EOL_CRLF || eob > EOL_CR || code_format < FORMAT_ASCII || code_format > FORMAT_ISO)
        return {};
    // eob is the row index itself, so the rows must follow the numeric order of the EOL constants.
    const Eol& e = EOL_TABLE[eob][code_format - FORMAT_ASCII];
    return QByteArrayView(e.bytes, e.size);
}

QByteArray eol_bytes(int eob, int code_format) {
    const QByteArrayView v = eol_view(eob, code_format);
    // Nothing is copied; the bytes are string literals that last for the whole run.
    return QByteArray::fromRawData(v.data(), v.size());
}

QByteArray eol_bytes(const MachineProfile& profile) {
    return eol_bytes(profile.EOB, profile.PunchType);
}
