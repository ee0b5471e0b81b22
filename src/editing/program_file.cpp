/*
 * Reads program files from disk, works out their format and writes them back in it.
 * load_program_file() refuses what cannot be a program, then decode_program() notes the encoding,
 * line end and final line end while leaving the bytes as they are. LoadedProgram::text() gives the
 * text with "\n" only, and encode_program() is the way back, used by set_text() and by saving.
 * Errors come back as a message through an optional pointer.
 */
#include "editing/program_file.h"

#include "core/file_writing.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstring>

namespace {

bool fits_latin1(QStringView text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() <= 0xFF; });
}

} // namespace

// Strict check on which the choice of encoding rests: one bad sequence makes the whole file count
// as Latin-1.
bool is_valid_utf8(const QByteArray& bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto* const end = p + bytes.size();
    while (p < end) {
        // NC programs are nearly all ASCII: skip it eight bytes at a time.
        if (end - p >= 8) {
            quint64 word;
            // Copied with memcpy because `p` need not be aligned for a quint64. The mask tests the
            // top bit of all eight bytes at once.
            std::memcpy(&word, p, 8);
            if ((word & 0x8080808080808080ULL) == 0) {
                p += 8;
                continue;
            }
        }
        const unsigned lead = *p;
        if (lead < 0x80) {
            ++p;
            continue;
        }
        int follow;
        unsigned cp;
        // C0 and C1 could only start overlong forms of ASCII, and leads from F5 on would go beyond
        // U+10FFFF, so they fall through to the refusal.
        if (lead >= 0xC2 && lead <= 0xDF) {
            follow = 1;
            cp = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            follow = 2;
            cp = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            follow = 3;
            cp = lead & 0x07;
        } else {
            return false;
        }
        // The lead and its `follow` bytes must all be there, so a sequence cut off at the end of
        // the data is refused before p[i] is read.
        if (end - p <= follow)
            return false;
        for (int i = 1; i <= follow; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            // Each following byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC.
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        // Refuses three-byte forms of characters that fit in two bytes, and the surrogates, which
        // UTF-8 may not encode.
        if (follow == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)))
            return false;
        if (follow == 3 && (cp < 0x10000 || cp > 0x10FFFF))
            return false;
        p += follow + 1;
    }
    return true;
}

bool looks_binary(const QByteArray& bytes) {
    // NUL bytes at either end are left out of the judgement, while those in between count as odd.
    // An empty or all-NUL file is therefore not called binary.
    qsizetype begin = 0;
    qsizetype end = bytes.size();
    while (begin < end && bytes[begin] == '\0')
        ++begin;
    while (end > begin && bytes[end - 1] == '\0')
        --end;
    const qsizetype sample_end = std::min(end, begin + qsizetype(64 * 1024));
    const qsizetype n = sample_end - begin;
    if (n <= 0)
        return false;
    qsizetype odd = 0;
    for (qsizetype i = begin; i < sample_end; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        const bool text_control = c == '\t' || c == '\n' || c == '\r' || c == '\f' ||
                                  (c >= 0x11 && c <= 0x14) || c == 0x1A;
        if ((c < 0x20 && !text_control) || c == 0x7F)
            ++odd;
    }
    // Of 100 bytes sampled, 10 odd ones still pass and 11 do not.
    return odd * 10 > n; // more than a tenth of control bytes
}

QString LoadedProgram::text() const {
    QString s = format.latin1 ? QString::fromLatin1(bytes) : QString::fromUtf8(bytes);
    // Takes off one line end only, as `final_eol` stands for one: "A\r\n\r\n" becomes "A\n",
    // keeping its empty last line.
    if (s.endsWith(QLatin1String("\r\n")))
        s.chop(2);
    else if (s.endsWith(QLatin1Char('\n')) || s.endsWith(QLatin1Char('\r')))
        s.chop(1);
    // CR LF must go first; otherwise its CR would turn into a second "\n" and double the lines.
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}

void LoadedProgram::set_text(const QString& text) {
    // Switched before encoding, so that `format` and `bytes` agree on the encoding. It is not
    // switched back when a later text would fit Latin-1 again.
    if (format.latin1 && !fits_latin1(text))
        format.latin1 = false;
    bytes = encode_program(text, format);
}

LoadedProgram decode_program(QByteArray bytes) {
    LoadedProgram p;
    p.format.latin1 = !is_valid_utf8(bytes);
    // CR and LF never occur inside a UTF-8 sequence, so the bytes can be searched directly.
    const char* const data = bytes.constData();
    const char* const end = data + bytes.size();
    // The first line end found stands for the whole file, so a text with mixed ends comes out of
    // encode_program() with this one throughout.
    const char* first = std::find_if(data, end, [](char c) { return c == '\r' || c == '\n'; });
    if (first != end) {
        if (*first == '\n')
            p.format.eol = "\n";
        else
            p.format.eol = first + 1 < end && first[1] == '\n' ? "\r\n" : "\r";
    }
    p.format.final_eol = !bytes.isEmpty() && (bytes.back() == '\n' || bytes.back() == '\r');
    p.bytes = std::move(bytes);
    return p;
}

// Expects lines separated by "\n". "G0\nG1" with CR LF and a final end gives "G0\r\nG1\r\n"; an
// empty text stays empty even with `final_eol`. Text that does not fit Latin-1 is written as UTF-8
// whatever the format says.
QByteArray encode_program(const QString& text, const ProgramFileFormat& format) {
    QString out = text;
    if (format.eol != "\n")
        out.replace(QLatin1Char('\n'), QString::fromLatin1(format.eol));
    if (format.final_eol && !text.isEmpty())
        out += QString::fromLatin1(format.eol);
    return format.latin1 && fits_latin1(out) ? out.toLatin1() : out.toUtf8();
}

std::optional<LoadedProgram> load_program_file(const QString& path, QString* error) {
    const QFileInfo info(path);
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (!info.exists())
        return fail(QStringLiteral("File not found: %1").arg(path));
    if (info.isDir())
        return fail(QStringLiteral("%1 is a folder, not a program file").arg(path));
    // A device or a pipe has no size to check and may never end.
    if (!info.isFile())
        return fail(QStringLiteral("%1 is not a program file").arg(path));
    // Checked from the file's size, before any of it is read into memory.
    if (info.size() > kMaxProgramFileSize)
        return fail(QStringLiteral("%1 is too large to load (%2 MB; the limit is %3 MB)")
                        .arg(path)
                        .arg(info.size() / (1024 * 1024))
                        .arg(kMaxProgramFileSize / (1024 * 1024)));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Cannot read %1: %2").arg(path, f.errorString()));
    QByteArray bytes = f.readAll();
    // readAll() can return part of the data when reading fails, so the error state is checked
    // before the bytes are used.
    if (f.error() != QFileDevice::NoError)
        return fail(QStringLiteral("Cannot read %1: %2").arg(path, f.errorString()));
    // Has to come before decoding, which refuses nothing: bytes that are not UTF-8 are simply
    // taken as Latin-1.
    if (looks_binary(bytes))
        return fail(QStringLiteral("%1 is a binary file, not an NC program").arg(path));
    return decode_program(std::move(bytes));
}

bool save_program_bytes(const QString& path, const QByteArray& bytes, QString* error) {
    // An empty answer means success; anything else is the reason, and `error` is written only
    // then.
    const QString why = save_file_atomically(path, bytes);
    if (why.isEmpty())
        return true;
    if (error)
        *error = QStringLiteral("Cannot save %1: %2").arg(path, why);
    return false;
}

bool save_program_file(const QString& path, const QString& text, const ProgramFileFormat& format,
                       QString* error) {
    return save_program_bytes(path, encode_program(text, format), error);
}
