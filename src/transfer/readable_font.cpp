/*
 * Keeps a constant table of glyphs written as string literals and looks characters up in it. A
 * helper turns each literal into a pointer and a length, and a second array is filled from the
 * same table at compile time, so the list of drawable characters always matches the glyphs. Both
 * lookup functions return views into this static data, so nothing is copied and the calls may come
 * in any order.
 */
#include "transfer/readable_font.h"

#include <array>

namespace {

struct Glyph {
    char character;
    const char* columns; // tape rows as bytes, left to right
    // Stored because a row may itself be 0x00, as in the blank's four rows; a search for a closing
    // zero would stop too early.
    int size;
};

// N counts the closing zero, so the one-row '.' arrives with N = 2 and gets size 1.
template <std::size_t N> constexpr Glyph glyph(char c, const char (&columns)[N]) {
    return {c, columns, int(N - 1)}; // without the literal's closing zero
}

// Letters are eight rows high; bars sit on bit 3 (0x08), as in "H" and "-".
constexpr std::array font{
    glyph(' ', "\x00\x00\x00\x00"),
    glyph('#', "\x24\x24\xFF\x24\x24\xFF\x24\x24"),
    glyph('$', "\x62\x91\xFF\x91\x91\x4E"),
    glyph('-', "\x08\x08\x08\x08\x08\x08\x08"),
    glyph('.', "\x01"),
    glyph('/', "\x01\x02\x04\x08\x10\x20\x40\x80"),
    glyph('0', "\x3C\x42\x85\x89\x91\xA1\x42\x3C"), // slashed, unlike the letter O
    glyph('1', "\x41\xFF\x01"),
    glyph('2', "\x41\x83\x85\x89\x91\x61"),
    glyph('3', "\x42\x81\x91\x91\x6E"),
    glyph('4', "\x18\x28\x48\xFF\x08\x08"),
    glyph('5', "\xF2\x91\x91\x91\x91\x8E"),
    glyph('6', "\x7E\x91\x91\x91\x4E"),
    glyph('7', "\x80\x80\x87\x98\xA0\xC0"),
    glyph('8', "\x6E\x91\x91\x91\x91\x6E"),
    glyph('9', "\x72\x89\x89\x89\x7E"),
    glyph(':', "\x24\x24"),
    glyph('A', "\x01\x06\x18\x68\xE8\x18\x06\x01"),
    glyph('B', "\xFF\x91\x91\x6E"),
    glyph('C', "\x3C\x42\x81\x81\x42"),
    glyph('D', "\xFF\x81\x81\x42\x3C"),
    glyph('E', "\xFF\x91\x91\x91\x81"),
    glyph('F', "\xFF\x90\x90\x90\x80\x80"),
    glyph('G', "\x3C\x42\x81\x89\x89\x4E"),
    glyph('H', "\xFF\x08\x08\x08\xFF"),
    glyph('I', "\xFF"),
    glyph('J', "\x06\x01\x01\x01\xFF"),
    glyph('K', "\xFF\x18\x24\x42\x81"),
    glyph('L', "\xFF\x01\x01\x01\x01"),
    glyph('M', "\xFF\x40\x30\x0C\x18\x60\xFF"),
    glyph('N', "\xFF\x40\x30\x0C\x02\xFF"),
    glyph('O', "\x3C\x42\x81\x81\x81\x42\x3C"),
    glyph('P', "\xFF\x88\x88\x88\x70"),
    glyph('Q', "\x3C\x42\x81\x81\x85\x42\x3D"),
    glyph('R', "\xFF\x88\x88\x8C\x72\x01"),
    glyph('S', "\x62\x91\x91\x91\x91\x4E"),
    glyph('T', "\x80\x80\x80\xFF\x80\x80\x80"),
    glyph('U', "\xFC\x02\x01\x01\x02\xFC"),
    glyph('V', "\xC0\x30\x0C\x03\x0C\x30\xC0"),
    glyph('W', "\xF0\x0E\x03\x1C\x03\x0E\xF0"),
    glyph('X', "\xC1\x22\x1C\x08\x1C\x22\xC1"),
    glyph('Y', "\x80\x40\x20\x1F\x20\x40\x80"),
    glyph('Z', "\x83\x85\x89\x91\xA1\xC1\x81"),
    glyph('\\', "\x80\x40\x20\x10\x08\x04\x02\x01"),
};

constexpr std::array<char, font.size()> characters = [] {
    std::array<char, font.size()> out{};
    for (std::size_t i = 0; i < font.size(); ++i)
        out[i] = font[i].character;
    return out;
}();

} // namespace

QByteArrayView readable_font_columns(char c) {
    for (const Glyph& glyph : font)
        if (glyph.character == c)
            return QByteArrayView(glyph.columns, glyph.size);
    // The comparison is exact, so 'a' is not matched by 'A' and ends here.
    return {};
}

QByteArrayView readable_font_characters() {
    // The array has no closing zero, so its length must travel with the pointer.
    return QByteArrayView(characters.data(), qsizetype(characters.size()));
}
