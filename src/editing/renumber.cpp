#include "editing/renumber.h"

#include "core/evaluator.h"
#include "editing/program_text.h"
#include "settings/machine_profile.h"

#include <cmath>

namespace {

// The characters of a word's value: its digits, sign, point and a few more that old
// programs carry in block numbers.
bool is_value_char(QChar c) {
    switch (c.unicode()) {
    case u'\t':
    case u'*':
    case u'+':
    case u'-':
    case u'.':
    case u'/':
        return true;
    default:
        return c >= u'0' && c <= u'9';
    }
}

bool is_capital(QChar c) {
    return c >= u'A' && c <= u'Z';
}

qsizetype skip_value(QStringView s, qsizetype i) {
    while (i < s.size() && is_value_char(s[i]))
        ++i;
    return i;
}

qsizetype skip_spaces(QStringView s, qsizetype i) {
    while (i < s.size() && s[i] == u' ')
        ++i;
    return i;
}

// Where a word's value ends: a digit, a point or a closing bracket.
bool ends_value(QChar c) {
    return (c >= u'0' && c <= u'9') || c == u'.' || c == u']';
}

// Puts one space in front of each word: a capital letter that follows the end of a value
// ("G01X1." becomes "G01 X1."). A capital that follows a letter or an operator is inside a
// word ("SIN", "DPRNT", "GOTO") and stays joined. Then no run of more than one space is left.
void space_words(QString& code) {
    QString spaced;
    spaced.reserve(code.size() * 2);
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (i > 0 && is_capital(c) && ends_value(code[i - 1]))
            spaced += u' ';
        if (c == u' ' && !spaced.isEmpty() && spaced.back() == u' ')
            continue;
        spaced += c;
    }
    code = std::move(spaced);
}

void collapse_spaces(QString& code) {
    qsizetype to = 0;
    for (qsizetype i = 0; i < code.size(); ++i) {
        if (code[i] == u' ' && to > 0 && code[to - 1] == u' ')
            continue;
        code[to++] = code[i];
    }
    code.truncate(to);
}

void remove_spaces(QString& code) {
    code.remove(u' ');
}

// Where the block proper starts: after a block skip, "/" with its level digits ("/2").
qsizetype after_block_skip(QStringView code) {
    if (code.isEmpty() || code[0] != u'/')
        return 0;
    qsizetype i = 1;
    while (i < code.size() && code[i] >= u'0' && code[i] <= u'9')
        ++i;
    return i;
}

// The block number's "N": the one that starts the block (after blanks and a block skip),
// unless a letter follows it, which makes it part of a word ("NE", "NOT"). An "N" further
// in ("SIN", "ROUND", "DPRNT") is text. -1 when the block has no number.
qsizetype block_number_at(QStringView code) {
    const qsizetype i = skip_spaces(code, after_block_skip(code));
    if (i >= code.size() || code[i] != u'N')
        return -1;
    if (i + 1 < code.size() && code[i + 1].isLetter())
        return -1;
    return i;
}

// The end of the block number's value, blanks between the "N" and its digits included, so
// that "N 10" is replaced whole.
qsizetype block_number_end(QStringView code, qsizetype n) {
    qsizetype i = n + 1;
    while (i < code.size() && (code[i] == u' ' || code[i] == u'\t'))
        ++i;
    return skip_value(code, i);
}

} // namespace

qint64 clamp_renumber_start(double value) {
    if (!std::isfinite(value))
        return 0;
    const double r = std::round(value);
    return r > 1000 ? 1000 : r < 0 ? 0 : qint64(r);
}

qint64 clamp_renumber_increment(double value) {
    if (!std::isfinite(value))
        return 0;
    const double r = std::round(value);
    return r > 100 ? 100 : r < 0 ? 5 : qint64(r);
}

double renumber_field_value(const QString& text) {
    return double(round_half_even(evaluate(text)));
}

RenumberOptions renumber_options(const MachineProfile& profile) {
    RenumberOptions o;
    o.start = clamp_renumber_start(profile.RenumberStart);
    o.increment = clamp_renumber_increment(profile.RenumberIncrement);
    o.existing_only = profile.ExistingOnly;
    o.add_spaces = profile.AddSpaces;
    o.include_comments = profile.IncludeComments;
    o.comment_start = profile.StartCommentChar;
    o.comment_end = profile.EndCommentChar;
    return o;
}

RenumberStep renumber_line(QStringView line, const RenumberOptions& options, qint64 number,
                           QString& out) {
    if (line.isEmpty())
        return RenumberStep::SkippedQuietly;
    const QStringView s = line.mid(skip_spaces(line, 0));
    if (options.existing_only && block_number_at(s) != 0)
        return RenumberStep::Skipped;
    if (s.isEmpty() || s.startsWith(u'%') || s.startsWith(u'$') || s.startsWith(u':'))
        return RenumberStep::SkippedQuietly;
    if (s.startsWith(u'O') || s.startsWith(u"IF") || s.startsWith(u"NB"))
        return RenumberStep::Skipped;

    // The comment: from the first start character through the first end character after
    // it, or to the end of the line.
    QString code;
    QStringView comment;
    const QString& cstart = options.comment_start;
    const qsizetype at = cstart.isEmpty() ? -1 : s.indexOf(cstart);
    if (at < 0) {
        code = s.toString();
    } else {
        const QString cend =
            options.comment_end.isEmpty() ? QStringLiteral(")") : options.comment_end;
        const qsizetype close = s.indexOf(cend, at + cstart.size());
        const qsizetype end = close < 0 ? s.size() : close + cend.size();
        comment = s.mid(at, end - at);
        code.reserve(s.size() - comment.size());
        code.append(s.left(at)).append(s.mid(end));
    }

    if (!comment.isEmpty() && !options.include_comments) {
        // A line that is only a comment (blanks aside) keeps its text and uses no number.
        if (code.trimmed().isEmpty())
            return RenumberStep::Skipped;
        if (options.existing_only)
            return RenumberStep::Skipped;
        // A commented block loses its number and gets none.
        if (block_number_at(code) == 0) {
            code.remove(0, block_number_end(code, 0));
            code = code.trimmed();
        }
        out = code;
        out.append(comment);
        return RenumberStep::Rewritten;
    }

    // The new number takes the old one's place; a block without one gets it at its start,
    // after a block skip. Without a block skip, a run of value characters that starts the
    // block is taken for an old number written without its "N".
    const QStringView cv(code);
    QStringView head;
    QStringView rest;
    if (const qsizetype n = block_number_at(cv); n >= 0) {
        head = cv.left(n);
        rest = cv.mid(skip_spaces(cv, block_number_end(cv, n)));
    } else if (const qsizetype start = after_block_skip(cv); start > 0) {
        head = cv.left(start);
        rest = cv.mid(start);
    } else {
        rest = cv.mid(skip_spaces(cv, skip_value(cv, 0)));
    }

    QString result;
    result.reserve(code.size() + 12 + comment.size());
    result.append(head);
    if (options.increment != 0)
        result.append(u'N').append(QString::number(number));
    result.append(rest);

    if (options.add_spaces) {
        if (cstart.isEmpty() || !result.contains(cstart))
            space_words(result);
        else
            collapse_spaces(result);
        if (!comment.isEmpty())
            result.append(u' ');
    } else {
        remove_spaces(result);
    }
    result.append(comment);
    out = std::move(result);
    return RenumberStep::Numbered;
}

RenumberResult renumber(ProgramText& text, const RenumberOptions& options,
                        const RenumberStopCheck& stop) {
    RenumberResult result;
    qint64 number = options.start;
    const int count = text.line_count();
    // The rewritten part of the program, from the first changed line on; what follows the
    // last changed line is cut off before it is written.
    QString joined;
    int first_changed = 0;
    int last_changed = 0;
    qsizetype joined_at_last = 0;
    QString out;
    int n = 1;
    for (; n <= count; ++n) {
        const QString line = text.line(n);
        const RenumberStep step = renumber_line(line, options, number, out);
        const bool written = step == RenumberStep::Rewritten || step == RenumberStep::Numbered;
        const bool differs = written && out != line;
        if (differs && first_changed == 0)
            first_changed = n;
        if (first_changed != 0) {
            if (n > first_changed)
                joined.append(u'\n');
            joined.append(differs ? out : line);
            if (differs) {
                last_changed = n;
                joined_at_last = joined.size();
            }
        }
        if (step == RenumberStep::Numbered) {
            number += options.increment;
            ++result.lines_numbered;
        }
        if (step != RenumberStep::SkippedQuietly && stop && stop()) {
            ++n;
            break;
        }
    }
    result.stopped = n <= count;
    result.next_number = number;
    if (first_changed != 0) {
        joined.truncate(joined_at_last);
        text.replace_lines(first_changed, last_changed, joined);
        result.changed = true;
    }
    text.set_active_line(1);
    text.set_caret_line(1);
    // The editor marks its own changes (and clears the mark again when they are undone);
    // forcing the mark there would keep it after an undo.
    if (result.changed && !text.modified())
        text.set_modified(true);
    return result;
}

RenumberResult renumber(ProgramText& text, const MachineProfile& profile,
                        const RenumberStopCheck& stop) {
    return renumber(text, renumber_options(profile), stop);
}
