/*
 * Turns the text of a request into named fields and converts between the page's bytes and QString.
 * add() splits the pairs first, then undoes the URL encoding, then reads the bytes as characters,
 * and value() searches the result in the order of arrival. The encoder goes back through the same
 * table as the decoder, so each byte survives the way there and back.
 */
#include "remote/form_fields.h"

namespace {

// Returns -1 for anything but a hex digit, which url_decode() uses to tell an escape from a plain
// "%".
int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The 32 code points of windows-1252 that differ from Latin-1 (0x80 to 0x9F); 0 where the
// code page leaves the byte undefined (it then reads as the Latin-1 control character).
constexpr char16_t kHighTable[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

} // namespace

QByteArray url_decode(const QByteArray& text) {
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
                   hex_value(text[i + 2]) >= 0) {
            // "%E9" gives 14 * 16 + 9 = 233. The size test above needs both digits present, so
            // "%4" at the end stays as it is.
            out += char(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

void FormFields::add(const QByteArray& text, qsizetype max_value) {
    // Splitting comes before decoding, so an encoded "%26" inside a value doesn't end it.
    for (const QByteArray& pair : text.split('&')) {
        if (pair.isEmpty())
            continue;
        // Only the first "=" splits: "a=b=c" is the field "a" with the value "b=c", and "a" alone
        // has an empty value.
        const qsizetype eq = pair.indexOf('=');
        const QByteArray name = eq < 0 ? pair : pair.left(eq);
        const QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
        // The cut is made on decoded bytes; as each byte becomes one character, it is also the
        // limit in characters.
        fields_.append({decode_page_text(url_decode(name)),
                        decode_page_text(url_decode(value).left(max_value))});
    }
}

QString FormFields::value(const QString& name) const {
    for (const auto& f : fields_)
        if (f.first == name)
            return f.second;
    return {};
}

// 0x80 becomes U+20AC from the table, while 0x81 has a 0 there and becomes U+0081.
QString decode_page_text(const QByteArray& bytes) {
    QString out;
    out.reserve(bytes.size());
    for (const char b : bytes) {
        const auto u = static_cast<unsigned char>(b);
        if (u >= 0x80 && u < 0xA0 && kHighTable[u - 0x80] != 0)
            out += QChar(kHighTable[u - 0x80]);
        else
            out += QChar(u);
    }
    return out;
}

QByteArray encode_page_text(const QString& text) {
    QByteArray out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            out += char(u);
            continue;
        }
        char mapped = '?';
        for (int i = 0; i < 32; ++i) {
            if (kHighTable[i] == u || (kHighTable[i] == 0 && u == 0x80 + i)) {
                mapped = char(0x80 + i);
                break;
            }
        }
        out += mapped;
    }
    return out;
}
