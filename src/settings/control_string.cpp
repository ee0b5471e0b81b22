/*
 * Turns strings in "<n>" notation into raw bytes and explains malformed ones. One parser,
 * parse_control_string, serves both entry points: translate_control_string hands it an output
 * buffer, while control_string_error runs it without one, only to check. A failure travels back as
 * a ParseFault, which fault_message words for the operator.
 */
#include "settings/control_string.h"

#include "settings/code_tables.h"
#include "settings/machine_profile.h"

namespace {

// Where a "<n>" code is malformed, and why. `position` is 1-based, for the operator.
struct ParseFault {
    qsizetype position = 0;
    QString reason;
};

// Reads the control string into `out` (when given). Returns false on the first malformed
// "<n>" code. The number is reduced modulo 256 digit by digit, so any length is safe.
bool parse_control_string(QByteArrayView s, bool skip_format, int code_format, QByteArray* out,
                          ParseFault* fault) {
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n;) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '<') {
            // The code ends at the first ">" after the "<"; a ">" met outside a code is a plain
            // character.
            const qsizetype close = s.indexOf('>', i + 1);
            if (close < 0) {
                fault->position = i + 1;
                fault->reason = QStringLiteral("\"<\" has no closing \">\"");
                return false;
            }
            if (close == i + 1) {
                fault->position = i + 1;
                fault->reason = QStringLiteral("\"<>\" holds no number");
                return false;
            }
            unsigned value = 0;
            for (qsizetype k = i + 1; k < close; ++k) {
                const char d = s[k];
                if (d < '0' || d > '9') {
                    fault->position = i + 1;
                    fault->reason = QStringLiteral("\"%1\" is not a decimal number")
                                        .arg(QString::fromLatin1(s.sliced(i + 1, close - i - 1)));
                    return false;
                }
                // Traced for <2561>: 2, 25, 256 reduced to 0, then 1, which is 2561 mod 256.
                value = (value * 10 + unsigned(d - '0')) & 0xFF;
            }
            if (out)
                out->append(static_cast<char>(value));
            i = close + 1;
            continue;
        }
        unsigned char b = c;
        if (!skip_format) {
            if (code_format == FORMAT_EIA) {
                bool found = false;
                const unsigned char eia = ascii_to_eia(c, &found);
                // A character missing from the EIA table keeps its own byte here, whereas
                // line_code_conversion sends the EIA blank.
                if (found)
                    b = eia;
            } else if (code_format == FORMAT_ISO && c > 0x80) {
                // For example 0x8D becomes 0x0D; 0x80 itself stays.
                b = static_cast<unsigned char>(c - 0x80);
            }
        }
        if (out)
            out->append(static_cast<char>(b));
        ++i;
    }
    return true;
}

QString fault_message(const ParseFault& f) {
    // The reason goes in last because it may quote the operator's text, and a "%1" in there must
    // not be taken for a placeholder.
    return QStringLiteral("Malformed control code at character %1: %2. Write a byte as \"<\", "
                          "its decimal number and \">\", for example <13>.")
        .arg(f.position)
        .arg(f.reason);
}

} // namespace

QByteArray translate_control_string(const QByteArray& s, bool skip_format, int code_format,
                                    QString* error) {
    QByteArray out;
    // Enough for any input, since a plain character gives one byte and a code of three or more
    // characters also gives one.
    out.reserve(s.size());
    ParseFault fault;
    if (!parse_control_string(s, skip_format, code_format, &out, &fault)) {
        if (error)
            *error = fault_message(fault);
        // Bytes converted before the fault are dropped, so no half string gets out.
        return {};
    }
    if (error)
        error->clear();
    return out;
}

QString control_string_error(const QString& s) {
    // The string goes out on the serial line as single bytes; a character outside that
    // range could only be sent as a substitute.
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s.at(i).unicode() > 0xFF) {
            return QStringLiteral("The character \"%1\" at character %2 cannot be sent on the "
                                  "serial line; write the byte wanted as <n>, for example <13>.")
                .arg(s.at(i))
                .arg(i + 1);
        }
    }
    // With larger characters refused above, each character becomes exactly one byte, and fault
    // positions match the text as typed.
    const QByteArray bytes = s.toLatin1();
    ParseFault fault;
    if (!parse_control_string(bytes, true, FORMAT_ASCII, nullptr, &fault))
        return fault_message(fault);
    return {};
}
