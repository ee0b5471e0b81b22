#include "transfer/line_preparation.h"

#include "settings/code_tables.h"
#include "settings/machine_profile.h"

#include <cstring>

namespace {

// NUL bytes some controls need ahead of the "%" that follows a "$" header.
constexpr qsizetype DOLLAR_PERCENT_NULS = 8;
// Room for the longest end of line and the NULs, so that appending them never reallocates.
constexpr qsizetype PREPARED_EXTRA = DOLLAR_PERCENT_NULS + 3;

inline unsigned char byte_of(char c) {
    return static_cast<unsigned char>(c);
}
inline unsigned char byte_of(QChar c) {
    const char16_t u = c.unicode();
    return u > 0xFF ? '?' : static_cast<unsigned char>(u);
}

// Position of the Latin-1 text `pattern` in d[from..n), or -1. The settings hold the
// comment characters as text; comparing them character by character avoids converting
// them for every line.
qsizetype find_text(const char* d, qsizetype n, QStringView pattern, qsizetype from) {
    const qsizetype m = pattern.size();
    if (m == 1) {
        const char16_t u = pattern.front().unicode();
        if (u > 0xFF || from >= n)
            return -1;
        const void* hit = std::memchr(d + from, u, size_t(n - from));
        return hit ? static_cast<const char*>(hit) - d : -1;
    }
    for (qsizetype i = from; i + m <= n; ++i) {
        qsizetype k = 0;
        while (k < m && pattern[k].unicode() == byte_of(d[i + k]))
            ++k;
        if (k == m)
            return i;
    }
    return -1;
}

// Step 1, fused with the copy into `out`: every byte not in the strip set.
template <typename Ch>
void copy_without_stripped(const Ch* src, qsizetype n, const QByteArray& strip_set,
                           QByteArray& out) {
    out.resize(n);
    char* d = out.data();
    if (strip_set.isEmpty()) {
        for (qsizetype i = 0; i < n; ++i)
            d[i] = static_cast<char>(byte_of(src[i]));
        return;
    }
    bool strip[256] = {};
    for (char c : strip_set)
        strip[byte_of(c)] = true;
    qsizetype w = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char b = byte_of(src[i]);
        if (!strip[b])
            d[w++] = static_cast<char>(b);
    }
    out.resize(w);
}

// Step 2. Returns false when comment stripping leaves the line empty. A line that still
// carries its CR LF from a file counts as empty when nothing else is left: otherwise a
// comment-only line read from a file would go out as an empty block, unlike the same line
// taken from the editor.
bool strip_comment(QByteArray& out, const MachineProfile& p) {
    if (!p.SkipComments || p.StartCommentChar.isEmpty())
        return true;
    char* d = out.data();
    qsizetype n = out.size();
    const qsizetype start = find_text(d, n, p.StartCommentChar, 0);
    if (start >= 0) {
        if (p.EndCommentChar.isEmpty()) {
            n = start;
        } else {
            const qsizetype end =
                find_text(d, n, p.EndCommentChar, start + p.StartCommentChar.size());
            if (end >= 0) {
                const qsizetype stop = end + p.EndCommentChar.size();
                std::memmove(d + start, d + stop, size_t(n - stop));
                n -= stop - start;
            }
        }
        out.resize(n);
        d = out.data();
    }
    while (n > 0 && (d[n - 1] == '\r' || d[n - 1] == '\n'))
        --n;
    return n > 0;
}

// Steps 3 to 6 on the line in `out`.
void finish_line(QByteArray& out, const MachineProfile& p) {
    qsizetype n = out.size();
    const char* d = out.constData();
    if (const void* dollar = std::memchr(d, '$', size_t(n))) {
        const void* percent = std::memchr(d, '%', size_t(n));
        if (percent && dollar < percent) {
            out.insert(static_cast<const char*>(percent) - d, DOLLAR_PERCENT_NULS, '\0');
            n = out.size();
        }
    }
    d = out.constData();
    while (n > 0 && (d[n - 1] == '\r' || d[n - 1] == '\n'))
        --n;
    out.resize(n);
    convert_line_code(out.data(), n, p.PunchType);
    out.append(eol_view(p.EOB, p.PunchType));
}

template <typename Ch>
bool prepare(const Ch* src, qsizetype n, const MachineProfile& p, QByteArray& out) {
    out.reserve(n + PREPARED_EXTRA);
    copy_without_stripped(src, n, p.strip_set, out);
    if (!strip_comment(out, p)) {
        out.resize(0);
        return false;
    }
    finish_line(out, p);
    return true;
}

} // namespace

bool prepare_line(QByteArrayView line, const MachineProfile& profile, QByteArray& out) {
    const char* own = out.constData();
    if (!line.isEmpty() && line.data() >= own && line.data() < own + out.size()) {
        const QByteArray copy = line.toByteArray(); // `line` lives in `out`, which is rewritten
        return prepare(copy.constData(), copy.size(), profile, out);
    }
    return prepare(line.data(), line.size(), profile, out);
}

bool prepare_line(QStringView text, const MachineProfile& profile, QByteArray& out) {
    return prepare(text.data(), text.size(), profile, out);
}

std::optional<QByteArray> prepare_line(QByteArrayView line, const MachineProfile& profile) {
    QByteArray out;
    if (!prepare_line(line, profile, out))
        return std::nullopt;
    return out;
}
