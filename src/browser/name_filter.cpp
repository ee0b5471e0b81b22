#include "browser/name_filter.h"

namespace {

// The length of the character (one or two UTF-16 units) at `i`.
qsizetype char_length(QStringView s, qsizetype i) {
    return s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate() ? 2 : 1;
}

// "*" and "?" against the whole text, characters compared as they are. A "*" that fails
// takes one character more and the rest is tried again: linear for the one "*" of a typed
// filter, never worse than the pattern's length times the text's.
bool glob_matches(QStringView pattern, QStringView text) {
    qsizetype p = 0;
    qsizetype t = 0;
    qsizetype star = -1; // the last "*" seen, and where its run ends in the text so far
    qsizetype star_end = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            star = p++;
            star_end = t;
        } else if (p < pattern.size() && pattern[p] == u'?') {
            ++p;
            t += char_length(text, t);
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star >= 0) {
            p = star + 1;
            star_end += char_length(text, star_end);
            t = star_end;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

bool is_plain_glob(QStringView pattern) {
    for (QChar c : pattern)
        if (c == u'[' || c == u']' || c == u'\\')
            return false;
    return true;
}

} // namespace

NameFilter::NameFilter(const QString& patterns) {
    for (const QString& part : patterns.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString p = part.trimmed();
        if (is_plain_glob(p))
            globs_.push_back(key_of(p));
        else
            regexes_.emplace_back(QRegularExpression::wildcardToRegularExpression(p),
                                  QRegularExpression::CaseInsensitiveOption);
    }
}

bool NameFilter::matches(const QString& name, QStringView key) const {
    if (passes_all())
        return true;
    for (const QString& g : globs_)
        if (glob_matches(g, key))
            return true;
    for (const QRegularExpression& re : regexes_)
        if (re.match(name).hasMatch())
            return true;
    return false;
}
