#include "scripting/nc_words.h"

#include "core/evaluator.h"

#include <QLocale>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace varnel::nc_words {

namespace {

// Exact, so that a turn of a coordinate far from the origin stays right to the last decimal.
constexpr double degrees_per_radian = 180.0 / 3.14159265358979323846;

struct SplitLine {
    QString rest;    // the line with its comment cut out
    QString comment; // "" when there is none
};

// The comment's start and length in `line`; length 0 when there is none.
std::pair<qsizetype, qsizetype> comment_span(const QString& line) {
    const qsizetype open = line.indexOf(QLatin1Char('('));
    if (open < 0)
        return {0, 0};
    const qsizetype close = line.indexOf(QLatin1Char(')'));
    if (close >= 0 && close < open)
        return {0, 0};
    const qsizetype end = close < 0 ? line.size() : close + 1;
    return {open, end - open};
}

SplitLine split_comment(const QString& line) {
    const auto [start, length] = comment_span(line);
    if (length == 0)
        return {line, QString()};
    QString rest = line;
    rest.remove(start, length);
    return {rest, line.mid(start, length)};
}

bool holds_comment(const QString& text) {
    return text.contains(QLatin1Char('('));
}

bool is_value_char(QChar c) {
    switch (c.unicode()) {
    case '\t':
    case '*':
    case '+':
    case '-':
    case '.':
    case '/':
        return true;
    default:
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    }
}

// Length of the run of value characters starting at `from`.
qsizetype value_length(const QString& text, qsizetype from) {
    qsizetype end = from;
    while (end < text.size() && is_value_char(text[end]))
        ++end;
    return end - from;
}

// Length of the value written after an address at `from`, as GetValue reads it: value
// characters and the blanks between them ("X 1.5" is the value 1.5). Blanks after the
// value stay with the line; a run of blanks alone is no value.
qsizetype value_span(const QString& text, qsizetype from) {
    qsizetype end = from;
    qsizetype last = from; // just after the last value character
    while (end < text.size() && (text[end] == QLatin1Char(' ') || is_value_char(text[end]))) {
        if (text[end] != QLatin1Char(' '))
            last = end + 1;
        ++end;
    }
    return last - from;
}

bool is_letter(QChar c) {
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('z'));
}

// Addresses are found as an upper-case text; an empty address is never found. A letter
// that is part of a longer word is not an address: the S and the I of SIN, the O of GOTO,
// the T of DPRNT are macro words, not the spindle speed, an arc centre or a tool.
qsizetype find_address(const QString& text, const QString& address) {
    if (address.isEmpty())
        return -1;
    const bool letter_first = is_letter(address.front());
    const bool letter_last = is_letter(address.back());
    for (qsizetype at = text.indexOf(address); at >= 0; at = text.indexOf(address, at + 1)) {
        const qsizetype after = at + address.size();
        if (letter_first && at > 0 && is_letter(text[at - 1]))
            continue;
        if (letter_last && after < text.size() && is_letter(text[after]))
            continue;
        return at;
    }
    return -1;
}

double evaluate_value(QString text) {
    text.remove(QLatin1Char('\t'));
    text.remove(QLatin1Char(' '));
    // "+" is a value character: a signed value ("X+1.5") reads as its number.
    if (text.startsWith(QLatin1Char('+')))
        text.remove(0, 1);
    return evaluate(text);
}

// A plain decimal number ("-1.5", ".5", "2."); nothing when the text is anything else,
// such as an expression or an empty value.
std::optional<double> plain_number(const QString& text) {
    bool ok = false;
    const double value = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// "-0.0000" and the like: a minus in front of nothing but zeros is dropped.
QString without_negative_zero(QString text) {
    if (text.startsWith(QLatin1Char('-'))) {
        bool all_zero = true;
        for (qsizetype i = 1; i < text.size() && all_zero; ++i)
            all_zero = text[i] == QLatin1Char('0') || text[i] == QLatin1Char('.');
        if (all_zero)
            text.remove(0, 1);
    }
    return text;
}

QString trimmed_of_spaces(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin] == QLatin1Char(' '))
        ++begin;
    while (end > begin && text[end - 1] == QLatin1Char(' '))
        --end;
    return text.mid(begin, end - begin);
}

// The common shape of Offset and Scale: the word's value (read after the address's first
// character) is replaced by `change(old)` in the general form, the comment goes to the end.
// The line stays as it is when the address is empty or absent, the rest still holds a
// comment, the value is no plain number, or `change` gives nothing.
template <typename Change>
QString rewrite_word(const QString& address, const QString& line, Change change) {
    const QString upper = address.toUpper();
    const SplitLine parts = split_comment(line);
    if (upper.isEmpty() || holds_comment(parts.rest))
        return line;
    const qsizetype at = find_address(parts.rest, upper);
    if (at < 0)
        return line;
    const qsizetype start = at + 1;
    const qsizetype length = value_span(parts.rest, start);
    const std::optional<double> old_value =
        plain_number(parts.rest.mid(start, length).remove(QLatin1Char(' ')));
    if (!old_value)
        return line;
    const std::optional<double> new_value = change(*old_value);
    if (!new_value)
        return line;
    return parts.rest.left(start) + general_form(*new_value) + parts.rest.mid(start + length) +
           parts.comment;
}

struct Point {
    double x;
    double y;
};

Point rotated(Point p, double angle) {
    const double radius = std::hypot(p.x, p.y);
    const double x = p.x == 0.0 ? 0.0000001 : p.x;
    const double y = p.y == 0.0 ? 0.0000001 : p.y;
    double start = std::atan2(y, x) * degrees_per_radian;
    if (start < 0.0)
        start += 360.0;
    const double turned = (start + angle) / degrees_per_radian;
    return {radius * std::cos(turned), radius * std::sin(turned)};
}

} // namespace

double get_value(const QString& address, const QString& line) {
    if (address.isEmpty())
        return no_value;
    QString text = strip_comment(line);
    if (text.isEmpty())
        return no_value;
    const QString upper = address.toUpper();
    text.remove(QLatin1Char(' '));
    const qsizetype at = find_address(text, upper);
    if (at < 0)
        return no_value;
    const qsizetype start = at + upper.size();
    const qsizetype length = value_length(text, start);
    if (length == 0)
        return no_value;
    return evaluate_value(text.mid(start, length));
}

bool has_address(const QString& address, const QString& line) {
    return find_address(strip_comment(line), address.toUpper()) >= 0;
}

QString get_comment(const QString& line) {
    return split_comment(line).comment;
}

QString strip_comment(const QString& line) {
    return split_comment(line).rest;
}

QString strip_spaces(const QString& line) {
    if (line.isEmpty())
        return line;
    SplitLine parts = split_comment(line);
    parts.rest.remove(QLatin1Char(' '));
    return parts.rest + parts.comment;
}

QString add_spaces(const QString& line) {
    if (line.isEmpty())
        return line;
    const SplitLine parts = split_comment(line);
    QString text = parts.rest;
    // A space goes before each word: a capital that follows the end of a value (a digit, a
    // point, a closing bracket). A capital after a letter or an operator is inside a word
    // ("SIN", "DPRNT", "GOTO") and stays joined.
    const auto ends_value = [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') ||
               c == QLatin1Char(']');
    };
    for (qsizetype i = text.size() - 1; i >= 1; --i) {
        const QChar c = text[i];
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z') && ends_value(text[i - 1]))
            text.insert(i, QLatin1Char(' '));
    }
    while (text.contains(QLatin1String("  ")))
        text.replace(QLatin1String("  "), QLatin1String(" "));
    return text + parts.comment;
}

QString front(const QString& s, const QString& line) {
    return s + line;
}

QString rear(const QString& s, const QString& line) {
    return line + s;
}

QString remove(const QString& address, const QString& line) {
    const QString upper = address.toUpper();
    const SplitLine parts = split_comment(line);
    if (upper == QLatin1String("("))
        return parts.rest;
    const qsizetype at = find_address(parts.rest, upper);
    if (at < 0)
        return line;
    const qsizetype end = at + 1 + value_span(parts.rest, at + 1);
    // Only a separating space in front goes with the word: in a line written without
    // spaces the character in front belongs to the previous word.
    const qsizetype from = at > 0 && parts.rest[at - 1] == QLatin1Char(' ') ? at - 1 : at;
    return trimmed_of_spaces(parts.rest.left(from) + parts.rest.mid(end) + parts.comment);
}

QString replace_value(const QString& address, double value, const QString& line) {
    const qsizetype at = find_address(line, address.toUpper());
    if (at < 0)
        return line;
    const qsizetype start = at + 1;
    const qsizetype length = value_span(line, start);
    return line.left(start) + format_number(value) + line.mid(start + length);
}

QString change_value(const QString& address, double old_value, double new_value, int num_format,
                     const QString& line) {
    int decimals = -1; // the general form
    int mode = num_format;
    if (num_format >= 900) {
        decimals = 0;
        mode = num_format - 900;
    } else if (num_format >= 400) {
        decimals = 4;
        mode = num_format - 400;
    } else if (num_format >= 100) {
        decimals = num_format / 100;
        mode = num_format % 100;
    }
    if (mode < 0 || mode > 5)
        return line;

    const QString upper = address.toUpper();
    const SplitLine parts = mode == 4 ? SplitLine{line, QString()} : split_comment(line);
    const qsizetype at = find_address(parts.rest, upper);
    if (at < 0 || (mode != 4 && holds_comment(parts.rest)))
        return parts.rest + parts.comment;

    const qsizetype start = at + upper.size();
    const qsizetype length = value_span(parts.rest, start);
    const double current = evaluate_value(parts.rest.mid(start, length));
    bool change = true;
    if (mode == 0)
        change = current == old_value;
    else if (mode == 2)
        change = current < old_value;
    else if (mode == 3)
        change = current > old_value;
    if (!change)
        return parts.rest + parts.comment;

    const double value = mode == 5 ? current : new_value;
    const QString text = decimals < 0 ? general_form(value) : implied_decimal_form(value, decimals);
    return parts.rest.left(start) + text + parts.rest.mid(start + length) + parts.comment;
}

QString offset(const QString& address, double value, const QString& line) {
    if (value == 0.0 || !std::isfinite(value))
        return line;
    return rewrite_word(address, line,
                        [value](double old) -> std::optional<double> { return old + value; });
}

QString scale(const QString& address, double value, const QString& line) {
    if (value == 0.0 || !std::isfinite(value))
        return line;
    return rewrite_word(address, line, [value](double old) -> std::optional<double> {
        if (old == 0.0)
            return std::nullopt;
        // Rounded to four decimals before it is written.
        return QString::asprintf("%.4f", old * value).toDouble();
    });
}

QString rotate(double angle, const QString& line) {
    if (line.isEmpty() || !std::isfinite(angle))
        return line;
    const SplitLine parts = split_comment(line);
    if (holds_comment(parts.rest))
        return line;

    struct Word {
        QString letter;
        bool present = false;
        double value = 0.0; // an absent word counts as 0
    };
    std::array<Word, 4> words{Word{QStringLiteral("X")}, Word{QStringLiteral("Y")},
                              Word{QStringLiteral("I")}, Word{QStringLiteral("J")}};
    bool beyond_first = false;
    for (Word& word : words) {
        const qsizetype at = find_address(parts.rest, word.letter);
        if (at < 0)
            continue;
        word.present = true;
        beyond_first = beyond_first || at > 0;
        word.value = get_value(word.letter, parts.rest);
        // A letter without a number would otherwise be rotated as -9999.9999.
        if (word.value == no_value)
            return line;
    }
    if (!beyond_first)
        return line;

    const Point point = rotated({words[0].value, words[1].value}, angle);
    const Point vector = rotated({words[2].value, words[3].value}, angle);

    QString text = parts.rest;
    // The end point: a line with neither X nor Y (an arc's centre alone, a feed) gets none.
    if (words[0].present)
        text = replace_value(QStringLiteral("X"), point.x, text);
    if (words[1].present)
        text = replace_value(QStringLiteral("Y"), point.y, text);
    if (words[0].present || words[1].present) {
        if (!words[0].present)
            text += QLatin1Char('X') + format_number(point.x);
        if (!words[1].present)
            text += QLatin1Char('Y') + format_number(point.y);
    }
    // The arc centre turns as one vector: when either of I and J is written, both are,
    // the missing one next to the other.
    if (words[2].present)
        text = replace_value(QStringLiteral("I"), vector.x, text);
    if (words[3].present)
        text = replace_value(QStringLiteral("J"), vector.y, text);
    if (words[2].present != words[3].present) {
        const QString present = words[2].present ? QStringLiteral("I") : QStringLiteral("J");
        const qsizetype at = find_address(text, present);
        const QString blank =
            at > 0 && text[at - 1] == QLatin1Char(' ') ? QStringLiteral(" ") : QString();
        if (words[2].present) {
            const qsizetype end = at + 1 + value_span(text, at + 1);
            text.insert(end, blank + QLatin1Char('J') + format_number(vector.y));
        } else {
            text.insert(at, QLatin1Char('I') + format_number(vector.x) + blank);
        }
    }
    return text + parts.comment;
}

QString format_number(double value) {
    if (!std::isfinite(value))
        value = 0.0;
    QString text = QString::asprintf("%8.4f", value).trimmed();
    if (text.isEmpty())
        return QStringLiteral("0");
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text += QLatin1Char('0');
    }
    return without_negative_zero(text);
}

QString general_form(double value) {
    if (!std::isfinite(value))
        value = 0.0;
    QString text = QString::number(value, 'g', 15);
    if (text.contains(QLatin1Char('e'))) {
        // NC words have no exponent notation: write the digits out.
        const int exponent = int(std::floor(std::log10(std::fabs(value))));
        text = QString::number(value, 'f', std::clamp(14 - exponent, 0, 20));
        if (text.contains(QLatin1Char('.'))) {
            while (text.endsWith(QLatin1Char('0')))
                text.chop(1);
        }
    }
    if (!text.contains(QLatin1Char('.')))
        text += QLatin1Char('.');
    return without_negative_zero(text);
}

QString implied_decimal_form(double value, int decimals) {
    if (!std::isfinite(value))
        value = 0.0;
    QString text = QString::asprintf("%8.*f", std::clamp(decimals, 0, 4), value);
    text.remove(QLatin1Char('.'));
    return without_negative_zero(text.trimmed());
}

void apply_to_selection(SelectionEditor& editor,
                        const std::function<QString(const QString&)>& operation) {
    const int first = editor.selection_first_line();
    const int last = editor.selection_last_line();
    for (int n = first; n <= last; ++n) {
        const QString before = editor.line(n);
        const QString after = operation(before);
        if (after != before)
            editor.set_line(n, after);
    }
    if (first != last)
        editor.select_lines(first, last);
}

} // namespace varnel::nc_words
