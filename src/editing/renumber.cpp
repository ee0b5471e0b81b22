#include "editing/renumber.h"

#include "core/evaluator.h"
#include "editing/program_text.h"
#include "settings/machine_profile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

namespace {

// The rules below work on the characters of a line as UTF-16 (char16_t) or, for a line of
// ASCII only, straight on its bytes (char): one text of the rules for both, so that the
// fast road cannot drift from the general one.
template <class Ch> using View = std::basic_string_view<Ch>;
template <class Ch> using Str = std::basic_string<Ch>;

// The characters of a word's value: its digits, sign, point and a few more that old
// programs carry in block numbers.
template <class Ch> bool is_value_char(Ch c) {
    switch (c) {
    case Ch('\t'):
    case Ch('*'):
    case Ch('+'):
    case Ch('-'):
    case Ch('.'):
    case Ch('/'):
        return true;
    default:
        return c >= Ch('0') && c <= Ch('9');
    }
}

template <class Ch> bool is_capital(Ch c) {
    return c >= Ch('A') && c <= Ch('Z');
}

template <class Ch> bool is_letter(Ch c) {
    return QChar::isLetter(char32_t(std::make_unsigned_t<Ch>(c)));
}

template <class Ch> bool is_space(Ch c) {
    return QChar::isSpace(char32_t(std::make_unsigned_t<Ch>(c)));
}

template <class Ch> size_t skip_value(View<Ch> s, size_t i) {
    while (i < s.size() && is_value_char(s[i]))
        ++i;
    return i;
}

template <class Ch> size_t skip_spaces(View<Ch> s, size_t i) {
    while (i < s.size() && s[i] == Ch(' '))
        ++i;
    return i;
}

// Without the white space at either end, as QString::trimmed.
template <class Ch> View<Ch> trimmed(View<Ch> s) {
    size_t b = 0;
    size_t e = s.size();
    while (b < e && is_space(s[b]))
        ++b;
    while (e > b && is_space(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

// Where a word's value ends: a digit, a point or a closing bracket.
template <class Ch> bool ends_value(Ch c) {
    return (c >= Ch('0') && c <= Ch('9')) || c == Ch('.') || c == Ch(']');
}

// Puts one space in front of each word: a capital letter that follows the end of a value
// ("G01X1." becomes "G01 X1."). A capital that follows a letter or an operator is inside a
// word ("SIN", "DPRNT", "GOTO") and stays joined. Then no run of more than one space is left.
template <class Ch> void space_words(const Str<Ch>& code, Str<Ch>& spaced) {
    // At most one space more a character; written through a pointer, as this runs for
    // every line of a program.
    spaced.resize(2 * code.size());
    Ch* const start = spaced.data();
    Ch* d = start;
    for (size_t i = 0; i < code.size(); ++i) {
        const Ch c = code[i];
        if (i > 0 && is_capital(c) && ends_value(code[i - 1]))
            *d++ = Ch(' ');
        if (c == Ch(' ') && d != start && d[-1] == Ch(' '))
            continue;
        *d++ = c;
    }
    spaced.resize(size_t(d - start));
}

template <class Ch> void collapse_spaces(Str<Ch>& code) {
    size_t to = 0;
    for (size_t i = 0; i < code.size(); ++i) {
        if (code[i] == Ch(' ') && to > 0 && code[to - 1] == Ch(' '))
            continue;
        code[to++] = code[i];
    }
    code.resize(to);
}

template <class Ch> void remove_spaces(Str<Ch>& code) {
    code.erase(std::remove(code.begin(), code.end(), Ch(' ')), code.end());
}

// Where the block proper starts: after a block skip, "/" with its level digits ("/2").
template <class Ch> size_t after_block_skip(View<Ch> code) {
    if (code.empty() || code[0] != Ch('/'))
        return 0;
    size_t i = 1;
    while (i < code.size() && code[i] >= Ch('0') && code[i] <= Ch('9'))
        ++i;
    return i;
}

constexpr size_t kNone = size_t(-1);

// The block number's "N": the one that starts the block (after blanks and a block skip),
// unless a letter follows it, which makes it part of a word ("NE", "NOT"). An "N" further
// in ("SIN", "ROUND", "DPRNT") is text. kNone when the block has no number.
template <class Ch> size_t block_number_at(View<Ch> code) {
    const size_t i = skip_spaces(code, after_block_skip(code));
    if (i >= code.size() || code[i] != Ch('N'))
        return kNone;
    if (i + 1 < code.size() && is_letter(code[i + 1]))
        return kNone;
    return i;
}

// The end of the block number's value, blanks between the "N" and its digits included, so
// that "N 10" is replaced whole.
template <class Ch> size_t block_number_end(View<Ch> code, size_t n) {
    size_t i = n + 1;
    while (i < code.size() && (code[i] == Ch(' ') || code[i] == Ch('\t')))
        ++i;
    return skip_value(code, i);
}

template <class Ch> bool starts_with(View<Ch> s, const char* prefix) {
    for (size_t i = 0; prefix[i]; ++i)
        if (i >= s.size() || s[i] != Ch(prefix[i]))
            return false;
    return true;
}

template <class Ch> Str<Ch> chars_of(const QString& s) {
    Str<Ch> out;
    out.reserve(size_t(s.size()));
    for (QChar c : s)
        out += Ch(c.unicode());
    return out;
}

// The line rules with the options' comment characters in the line's character type, and
// the buffers they reuse from line to line.
template <class Ch> class LineRules {
public:
    explicit LineRules(const RenumberOptions& options)
        : options_(options), cstart_(chars_of<Ch>(options.comment_start)),
          cend_(options.comment_end.isEmpty() ? chars_of<Ch>(QStringLiteral(")"))
                                              : chars_of<Ch>(options.comment_end)) {}

    RenumberStep apply(View<Ch> line, qint64 number, Str<Ch>& out);
    bool made_for(const RenumberOptions& o) const {
        return o.increment == options_.increment && o.existing_only == options_.existing_only &&
               o.add_spaces == options_.add_spaces &&
               o.include_comments == options_.include_comments &&
               o.comment_start == options_.comment_start && o.comment_end == options_.comment_end;
    }

private:
    const RenumberOptions options_;
    Str<Ch> cstart_;
    Str<Ch> cend_;
    Str<Ch> code_;
    Str<Ch> result_;
};

template <class Ch> RenumberStep LineRules<Ch>::apply(View<Ch> line, qint64 number, Str<Ch>& out) {
    if (line.empty())
        return RenumberStep::SkippedQuietly;
    const View<Ch> s = line.substr(skip_spaces(line, 0));
    if (options_.existing_only && block_number_at(s) != 0)
        return RenumberStep::Skipped;
    if (s.empty() || s[0] == Ch('%') || s[0] == Ch('$') || s[0] == Ch(':'))
        return RenumberStep::SkippedQuietly;
    if (s[0] == Ch('O') || starts_with(s, "IF") || starts_with(s, "NB"))
        return RenumberStep::Skipped;

    // The comment: from the first start character through the first end character after
    // it, or to the end of the line.
    View<Ch> code = s;
    View<Ch> comment;
    const size_t at = cstart_.empty() ? View<Ch>::npos : s.find(View<Ch>(cstart_));
    if (at != View<Ch>::npos) {
        const size_t close = s.find(View<Ch>(cend_), at + cstart_.size());
        const size_t end = close == View<Ch>::npos ? s.size() : close + cend_.size();
        comment = s.substr(at, end - at);
        code_.assign(s.substr(0, at));
        code_.append(s.substr(end));
        code = code_;
    }

    if (!comment.empty() && !options_.include_comments) {
        // A line that is only a comment (blanks aside) keeps its text and uses no number.
        if (trimmed(code).empty())
            return RenumberStep::Skipped;
        if (options_.existing_only)
            return RenumberStep::Skipped;
        // A commented block loses its number and gets none.
        View<Ch> kept = code;
        if (block_number_at(kept) == 0)
            kept = trimmed(kept.substr(block_number_end(kept, 0)));
        out.assign(kept);
        out.append(comment);
        return RenumberStep::Rewritten;
    }

    // The new number takes the old one's place; a block without one gets it at its start,
    // after a block skip. Without a block skip, a run of value characters that starts the
    // block is taken for an old number written without its "N".
    const View<Ch> cv = code;
    View<Ch> head;
    View<Ch> rest;
    if (const size_t n = block_number_at(cv); n != kNone) {
        head = cv.substr(0, n);
        rest = cv.substr(skip_spaces(cv, block_number_end(cv, n)));
    } else if (const size_t start = after_block_skip(cv); start > 0) {
        head = cv.substr(0, start);
        rest = cv.substr(start);
    } else {
        rest = cv.substr(skip_spaces(cv, skip_value(cv, 0)));
    }

    Str<Ch>& result = result_;
    result.assign(head);
    if (options_.increment != 0) {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
        result += Ch('N');
        for (const char* d = digits; d != end; ++d)
            result += Ch(*d);
    }
    result.append(rest);

    if (options_.add_spaces) {
        if (cstart_.empty() || result.find(cstart_) == Str<Ch>::npos) {
            space_words(result, out);
        } else {
            collapse_spaces(result);
            out.assign(result);
        }
        if (!comment.empty())
            out += Ch(' ');
    } else {
        remove_spaces(result);
        out.assign(result);
    }
    out.append(comment);
    return RenumberStep::Numbered;
}

bool all_ascii(QByteArrayView b) {
    unsigned char any = 0; // no early exit: the loop is then done many bytes at a time
    for (char c : b)
        any |= static_cast<unsigned char>(c);
    return any < 0x80;
}

bool is_ascii(const QString& s) {
    return std::all_of(s.begin(), s.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// Renumbering as a rewrite of the text's lines: ASCII lines (nearly every line of a
// program) go through the rules on their bytes, the others through their UTF-16 text.
class Renumberer : public LineRewriter {
public:
    Renumberer(const RenumberOptions& options, const RenumberStopCheck& stop)
        : options_(options), stop_(stop), number_(options.start), bytes_(options), wide_(options),
          ascii_comments_(is_ascii(options.comment_start) && is_ascii(options.comment_end)) {}

    bool rewrite(QByteArrayView line, bool latin1, std::string& out) override {
        ++lines_seen_;
        RenumberStep step;
        bool differs = false;
        if (ascii_comments_ && all_ascii(line)) {
            const View<char> text(line.data(), size_t(line.size()));
            step = bytes_.apply(text, number_, out);
            differs = written(step) && View<char>(out) != text;
        } else {
            const QString text = latin1 ? QString::fromLatin1(line) : QString::fromUtf8(line);
            const View<char16_t> view(reinterpret_cast<const char16_t*>(text.utf16()),
                                      size_t(text.size()));
            step = wide_.apply(view, number_, wide_out_);
            differs = written(step) && View<char16_t>(wide_out_) != view;
            if (differs) {
                const QByteArray utf8 =
                    QStringView(wide_out_.data(), qsizetype(wide_out_.size())).toUtf8();
                out.assign(utf8.constData(), size_t(utf8.size()));
            }
        }
        if (step == RenumberStep::Numbered) {
            number_ += options_.increment;
            ++lines_numbered_;
        }
        asks_ = step != RenumberStep::SkippedQuietly;
        return differs;
    }

    bool stop() override {
        if (asks_ && stop_ && stop_()) {
            stopped_ = true;
            return true;
        }
        return false;
    }

    int lines_seen() const { return lines_seen_; }
    int lines_numbered() const { return lines_numbered_; }
    qint64 next_number() const { return number_; }
    bool stopped() const { return stopped_; }

private:
    static bool written(RenumberStep step) {
        return step == RenumberStep::Rewritten || step == RenumberStep::Numbered;
    }

    const RenumberOptions& options_;
    const RenumberStopCheck& stop_;
    qint64 number_;
    LineRules<char> bytes_;
    LineRules<char16_t> wide_;
    bool ascii_comments_;
    Str<char16_t> wide_out_;
    bool asks_ = false;
    bool stopped_ = false;
    int lines_seen_ = 0;
    int lines_numbered_ = 0;
};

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
    // Kept from call to call, with its buffers, while the options stay the same.
    thread_local std::unique_ptr<LineRules<char16_t>> rules;
    thread_local Str<char16_t> result;
    if (!rules || !rules->made_for(options))
        rules = std::make_unique<LineRules<char16_t>>(options);
    const RenumberStep step =
        rules->apply(View<char16_t>(line.utf16(), size_t(line.size())), number, result);
    if (step == RenumberStep::Rewritten || step == RenumberStep::Numbered)
        out = QStringView(result.data(), qsizetype(result.size())).toString();
    return step;
}

RenumberResult renumber(ProgramText& text, const RenumberOptions& options,
                        const RenumberStopCheck& stop) {
    const int count = text.line_count();
    Renumberer renumberer(options, stop);
    RenumberResult result;
    result.changed = text.rewrite_lines(renumberer);
    result.stopped = renumberer.stopped() && renumberer.lines_seen() < count;
    result.lines_numbered = renumberer.lines_numbered();
    result.next_number = renumberer.next_number();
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
