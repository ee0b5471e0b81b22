/*
 * Builds leaders as raw tape rows and draws rows as text, without shared state; the whole readable
 * leader joins the per-letter entries, so both forms carry the same bytes.
 */
#include "transfer/leader.h"

#include "settings/machine_profile.h"
#include "transfer/readable_font.h"

#include <algorithm>

QByteArray punch_leader_proc(int Inches_Leader, int code_format, char leader_char) {
    if (code_format == FORMAT_ASCII || Inches_Leader <= 0)
        return {};
    // Capped before multiplying, so the result stays within 1,000,000 bytes; 12 inches give 120.
    const int inches = std::min(Inches_Leader, max_leader_inches);
    return QByteArray(qsizetype(inches) * leader_rows_per_inch, leader_char);
}

QList<QByteArray> readable_leader_letters(const QByteArray& instring, char leader_char) {
    QList<QByteArray> letters;
    letters.reserve(instring.size());
    for (const char c : instring) {
        // A character without columns still yields an entry holding just the gap, so entries match
        // the input one to one.
        QByteArray letter = readable_font_columns(c).toByteArray();
        letter.append(leader_char);
        letters.append(letter);
    }
    return letters;
}

QByteArray punch_man_readable(const QByteArray& instring, char leader_char) {
    QByteArray out;
    for (const QByteArray& letter : readable_leader_letters(instring, leader_char))
        out.append(letter);
    return out;
}

QString render_tape_rows(const QByteArray& rows, QChar hole, QChar blank) {
    QStringList lines;
    // Row 0x81 marks the first and last of the eight lines; empty input gives eight empty lines.
    for (int bit = 7; bit >= 0; --bit) {
        QString line;
        line.reserve(rows.size());
        for (const char row : rows)
            line.append((uchar(row) >> bit) & 1 ? hole : blank);
        lines.append(line);
    }
    return lines.join(QLatin1Char('\n'));
}
