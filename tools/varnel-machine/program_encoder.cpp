/*
 * Builds the bytes of a transmission: encode_program() rewrites the text line by line, and
 * frame_transmission() puts leader and control codes around the result without converting them.
 */
#include "program_encoder.h"

#include "line_codes.h"
#include "transfer/code_tables.h"

QByteArray encode_program(const QByteArray& text, int code_format, int eob) {
    QByteArray out;
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const bool last = i + 1 == lines.size();
        QByteArray line = lines[i];
        if (last && line.isEmpty())
            break; // the file ended with a line end
        // Every trailing CR goes, since eol_bytes() supplies the whole line end; a CR inside a
        // line is left to the conversion.
        while (line.endsWith('\r'))
            line.chop(1);
        out += line_code_conversion(line, code_format);
        if (!last)
            out += eol_bytes(eob, code_format);
    }
    return out;
}

QByteArray frame_transmission(const QByteArray& body, int leader, bool dc2, bool dc4) {
    QByteArray out(leader, char(line_codes::NUL));
    if (dc2)
        out += char(line_codes::DC2);
    out += body;
    if (dc4)
        out += char(line_codes::DC4);
    return out;
}
