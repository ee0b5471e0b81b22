/*
 * Turns the raw bytes of a program file into editor text with "\n" line ends plus a record of its
 * encoding and line ends, and turns the two back into bytes on saving. Loading checks the path and
 * the size, reads the whole file, rejects binary content and only then decodes. The format found
 * on loading has to be handed back on saving, because the text alone no longer tells how the file
 * was written.
 */
#include "app/program_file.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QRegularExpression>
#include <QStringDecoder>

namespace {

bool valid_utf8(const QByteArray& bytes) {
    QStringDecoder dec(QStringDecoder::Utf8);
    const QString decoded = dec.decode(bytes); // the decoder works when converted
    // Asked only after the conversion above: before it the error flag is still unset, and any
    // input would pass as UTF-8.
    return !dec.hasError();
}

} // namespace

bool looks_binary(const QByteArray& bytes) {
    qsizetype begin = 0;
    qsizetype end = bytes.size();
    while (begin < end && bytes[begin] == '\0')
        ++begin;
    while (end > begin && bytes[end - 1] == '\0')
        --end;
    // The sample starts behind the leading NULs, so a long tape leader cannot use up the 64 KB
    // that are judged.
    const qsizetype sample_end = std::min(end, begin + qsizetype(64 * 1024));
    const qsizetype n = sample_end - begin;
    // An empty file, or one of nothing but NULs, counts as text.
    if (n <= 0)
        return false;
    qsizetype odd = 0;
    for (qsizetype i = begin; i < sample_end; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        // Bytes from 0x80 up are never odd, so accented letters pass in either encoding. A NUL
        // between other bytes does count, unlike those trimmed from the ends.
        const bool text_control = c == '\t' || c == '\n' || c == '\r' || c == '\f' ||
                                  (c >= 0x11 && c <= 0x14) || c == 0x1A;
        if ((c < 0x20 && !text_control) || c == 0x7F)
            ++odd;
    }
    // With 100 bytes sampled, 10 odd ones still pass as text and 11 make the file binary.
    return odd * 10 > n; // more than a tenth of control bytes
}

LoadedProgram decode_program(const QByteArray& bytes) {
    LoadedProgram p;
    p.format.latin1 = !valid_utf8(bytes);
    QString text = p.format.latin1 ? QString::fromLatin1(bytes) : QString::fromUtf8(bytes);

    // The first line end decides for the whole file. "A\r\nB\r\n" gives "\r\n", a final line end
    // and the text "A\nB"; a lone "A" keeps the default "\r\n" with no final line end.
    const qsizetype first = text.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
    if (first >= 0) {
        if (text[first] == QLatin1Char('\r'))
            p.format.eol = first + 1 < text.size() && text[first + 1] == QLatin1Char('\n')
                               ? QByteArray("\r\n")
                               : QByteArray("\r");
        else
            p.format.eol = "\n";
    }
    const QString eol = QString::fromLatin1(p.format.eol);
    p.format.final_eol = text.endsWith(eol);
    // Only one line end is taken off, so blank lines at the end survive. This comes before the
    // replacement below, while the text still has the file's own line ends.
    if (p.format.final_eol)
        text.chop(eol.size());
    if (p.format.eol != "\n")
        text.replace(eol, QStringLiteral("\n"));
    p.text = std::move(text);
    return p;
}

QByteArray encode_program(const QString& text, const ProgramFileFormat& format) {
    QString out = text;
    if (format.eol != "\n")
        out.replace(QLatin1Char('\n'), QString::fromLatin1(format.eol));
    // Added after the replacement above; otherwise the "\n" inside an added "\r\n" would be
    // expanded a second time. Empty text stays at zero bytes.
    if (format.final_eol && !text.isEmpty())
        out += QString::fromLatin1(format.eol);
    return format.latin1 ? out.toLatin1() : out.toUtf8();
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
    // Checked before the file is opened, so an oversized file is never read into memory. A file of
    // exactly the limit is still accepted.
    if (info.size() > kMaxProgramFileSize)
        return fail(QStringLiteral("%1 is too large to load (%2 MB)")
                        .arg(path)
                        .arg(info.size() / (1024 * 1024)));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Cannot read %1: %2").arg(path, f.errorString()));
    const QByteArray bytes = f.readAll();
    // readAll() returns whatever it got before a failure, so only the error state tells a partial
    // program from a whole one.
    if (f.error() != QFileDevice::NoError)
        return fail(QStringLiteral("Cannot read %1: %2").arg(path, f.errorString()));
    if (looks_binary(bytes))
        return fail(QStringLiteral("%1 is a binary file, not an NC program").arg(path));
    return decode_program(bytes);
}

bool save_program_file(const QString& path, const QString& text, const ProgramFileFormat& format,
                       QString* error) {
    QSaveFile f(path);
    const QByteArray bytes = encode_program(text, format);
    // The steps run in this order and stop at the first failure. The data goes to a temporary file
    // that takes the target's place only in commit().
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        if (error)
            *error = QStringLiteral("Cannot save %1: %2").arg(path, f.errorString());
        return false;
    }
    return true;
}
