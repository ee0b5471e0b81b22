/*
 * Turns script source into a flat list of tokens in one forward pass. run() looks at the character
 * at pos_ and hands over to the routine for that kind of text, which must move pos_ past what it
 * read, or the loop would never end. Tokens go through add(), which stamps them with line and
 * column. Bad input does not stop the scan but becomes an Error token with the message as its
 * text. The list ends with a Newline and an End token, even for empty source.
 */
#include "scripting/basic/scanner.h"

#include "scripting/basic/date_time.h"

#include <cmath>

namespace basic {

namespace {

bool is_ident_start(QChar c) {
    return c.isLetter() || c == QLatin1Char('_');
}
bool is_ident_char(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

class Scanner {
public:
    explicit Scanner(const QString& s) : src_(s) {}

    std::vector<Token> run() {
        while (pos_ < src_.size()) {
            const QChar c = src_[pos_];
            if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QChar(0xA0)) {
                ++pos_;
            } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
                // Added before new_line(), so the token carries the number of the line it ends. A
                // CR LF pair gives one token.
                add(Tok::Newline, pos_);
                if (c == QLatin1Char('\r') && peek(1) == QLatin1Char('\n'))
                    ++pos_;
                ++pos_;
                new_line();
            } else if (c == QLatin1Char('\'')) {
                skip_comment();
            } else if (c == QLatin1Char('_') && continuation()) {
                // the line goes on after the line end
            } else if (is_ident_start(c)) {
                // continuation() has to be tried before this, because an underscore can also start
                // a name.
                identifier();
            } else if (c.isDigit() || (c == QLatin1Char('.') && peek(1).isDigit())) {
                number();
            } else if (c == QLatin1Char('"')) {
                string();
            } else if (c == QLatin1Char('#')) {
                date();
            } else if (c == QLatin1Char('&') &&
                       (peek(1).toUpper() == QLatin1Char('H') ||
                        peek(1).toUpper() == QLatin1Char('O')) &&
                       peek(2).isLetterOrNumber()) {
                radix_number();
            } else if (c == QLatin1Char('[')) {
                bracket_name();
            } else {
                symbol();
            }
        }
        add(Tok::Newline, pos_);
        add(Tok::End, pos_);
        return std::move(out_);
    }

private:
    // Past the end this gives a null QChar, which none of the callers' tests match, so they need
    // no bounds check.
    QChar peek(qsizetype ahead) const {
        return pos_ + ahead < src_.size() ? src_[pos_ + ahead] : QChar();
    }
    // Call this only once pos_ is at the start of the new line, since columns are counted from
    // there.
    void new_line() {
        ++line_;
        line_start_ = pos_;
    }
    // start is an offset in the source: offset 10 on a line that starts at 8 is column 3. The
    // returned reference holds only until the next add(), which may move the vector's storage.
    Token& add(Tok t, qsizetype start) {
        Token tok;
        tok.type = t;
        tok.line = line_;
        tok.column = static_cast<int>(start - line_start_) + 1;
        out_.push_back(std::move(tok));
        return out_.back();
    }
    void error(qsizetype start, const QString& message) { add(Tok::Error, start).text = message; }
    void skip_comment() {
        while (pos_ < src_.size() && src_[pos_] != QLatin1Char('\n') &&
               src_[pos_] != QLatin1Char('\r'))
            ++pos_;
    }
    // " _" at the end of a line joins the next line to this one.
    bool continuation() {
        // pos_ moves only on success, so on false the caller can still read the underscore as
        // something else. In _abc it starts a name.
        qsizetype p = pos_ + 1;
        if (p < src_.size() && is_ident_char(src_[p]))
            return false;
        while (p < src_.size() && (src_[p] == QLatin1Char(' ') || src_[p] == QLatin1Char('\t')))
            ++p;
        if (p < src_.size() && src_[p] != QLatin1Char('\r') && src_[p] != QLatin1Char('\n'))
            return false;
        if (p < src_.size() && src_[p] == QLatin1Char('\r') && p + 1 < src_.size() &&
            src_[p + 1] == QLatin1Char('\n'))
            ++p;
        // No Newline token is added, which is what joins the lines. If the source ends here, pos_
        // lands one past its size, so bounds tests must use less-than.
        pos_ = p + 1;
        new_line();
        return true;
    }
    void identifier() {
        const qsizetype start = pos_;
        while (pos_ < src_.size() && is_ident_char(src_[pos_]))
            ++pos_;
        const QString word = src_.mid(start, pos_ - start);
        // Only the whole word counts: Rem starts a comment, Remark is a name. The line end is left
        // for run(), so the statement is still closed.
        if (word.compare(QLatin1String("rem"), Qt::CaseInsensitive) == 0) {
            skip_comment();
            return;
        }
        add(Tok::Ident, start).text = word;
    }
    void number() {
        const qsizetype start = pos_;
        bool is_float = false;
        while (pos_ < src_.size() && src_[pos_].isDigit())
            ++pos_;
        if (pos_ < src_.size() && src_[pos_] == QLatin1Char('.')) {
            is_float = true;
            ++pos_;
            while (pos_ < src_.size() && src_[pos_].isDigit())
                ++pos_;
        }
        if (pos_ < src_.size() && src_[pos_].toUpper() == QLatin1Char('E')) {
            qsizetype p = pos_ + 1;
            if (p < src_.size() && (src_[p] == QLatin1Char('+') || src_[p] == QLatin1Char('-')))
                ++p;
            // Without a digit here nothing is consumed. The E then counts as a letter stuck to the
            // number, and 2e gives an error token below.
            if (p < src_.size() && src_[p].isDigit()) {
                is_float = true;
                pos_ = p;
                while (pos_ < src_.size() && src_[pos_].isDigit())
                    ++pos_;
            }
        }
        if (pos_ < src_.size() && is_ident_start(src_[pos_])) {
            error(start, QStringLiteral("Expected end of statement"));
            while (pos_ < src_.size() && is_ident_char(src_[pos_]))
                ++pos_;
            return;
        }
        const QString text = src_.mid(start, pos_ - start);
        const double d = text.toDouble();
        Token& t = add(Tok::Number, start);
        if (!std::isfinite(d)) {
            t.type = Tok::Error;
            t.text = QStringLiteral("Overflow");
        } else if (!is_float && d <= 32767) {
            // Whole numbers take the smallest type that holds them: 32767 is an Integer, 32768 a
            // Long, 2147483648 a Double. A point or an exponent makes a Double, so 5.0 is one. A
            // minus sign is a separate token.
            t.value = Variant::integer(static_cast<int>(d));
        } else if (!is_float && d <= 2147483647.0) {
            t.value = Variant(static_cast<int>(d));
        } else {
            t.value = Variant(d);
        }
    }
    void radix_number() {
        const qsizetype start = pos_;
        const int base = src_[pos_ + 1].toUpper() == QLatin1Char('H') ? 16 : 8;
        pos_ += 2;
        const qsizetype digits = pos_;
        // Takes letters beyond the base too, so that &HFG fails as a whole in the conversion
        // instead of splitting into &HF and G.
        while (pos_ < src_.size() && src_[pos_].isLetterOrNumber())
            ++pos_;
        if (pos_ < src_.size() && src_[pos_] == QLatin1Char('&'))
            ++pos_;
        QString text = src_.mid(digits, pos_ - digits);
        if (text.endsWith(QLatin1Char('&')))
            text.chop(1);
        bool ok = false;
        const qulonglong v = text.toULongLong(&ok, base);
        if (!ok || v > 0xFFFFFFFFull) {
            error(start, QStringLiteral("Invalid number"));
            return;
        }
        // &HFFFF is -1 as an Integer, &HFFFFFFFF is -1 as a Long.
        Token& t = add(Tok::Number, start);
        // The type is chosen by the unsigned value and the bits are then read as signed: &H8000 is
        // -32768, &H10000 is 65536.
        if (v <= 0xFFFF)
            t.value = Variant::integer(static_cast<int16_t>(static_cast<uint16_t>(v)));
        else
            t.value = Variant(static_cast<int>(static_cast<uint32_t>(v)));
    }
    void string() {
        const qsizetype start = pos_;
        ++pos_;
        QString text;
        while (true) {
            if (pos_ >= src_.size() || src_[pos_] == QLatin1Char('\n') ||
                src_[pos_] == QLatin1Char('\r')) {
                error(start, QStringLiteral("Unterminated string constant"));
                return;
            }
            if (src_[pos_] == QLatin1Char('"')) {
                // A doubled quote stands for one, so "a""b" holds a"b. Both are passed together,
                // or the second would end the string.
                if (peek(1) == QLatin1Char('"')) {
                    text += QLatin1Char('"');
                    pos_ += 2;
                    continue;
                }
                ++pos_;
                break;
            }
            text += src_[pos_++];
        }
        add(Tok::String, start).text = std::move(text);
    }
    void date() {
        const qsizetype start = pos_;
        const qsizetype close = src_.indexOf(QLatin1Char('#'), pos_ + 1);
        const qsizetype eol = src_.indexOf(QLatin1Char('\n'), pos_ + 1);
        double serial = 0;
        // The order of the tests matters: without a closing # there is no text to cut out for
        // parse_date.
        if (close < 0 || (eol >= 0 && eol < close) ||
            !parse_date(src_.mid(pos_ + 1, close - pos_ - 1), serial)) {
            error(start, QStringLiteral("Invalid date literal"));
            // Without a closing # only the opening one is skipped and the rest is scanned as
            // usual; a closed but bad date is skipped whole.
            pos_ = close < 0 || (eol >= 0 && eol < close) ? pos_ + 1 : close + 1;
            return;
        }
        pos_ = close + 1;
        add(Tok::Date, start).value = Variant::date(serial);
    }
    void bracket_name() {
        const qsizetype start = pos_;
        const qsizetype close = src_.indexOf(QLatin1Char(']'), pos_);
        const qsizetype eol = src_.indexOf(QLatin1Char('\n'), pos_);
        if (close < 0 || (eol >= 0 && eol < close) || close == pos_ + 1) {
            error(start, QStringLiteral("Invalid name"));
            ++pos_;
            return;
        }
        // The brackets are dropped and blanks are kept, so [my var] gives the name my var. [rem]
        // is a name and starts no comment.
        add(Tok::Ident, start).text = src_.mid(pos_ + 1, close - pos_ - 1);
        pos_ = close + 1;
    }
    void symbol() {
        const qsizetype start = pos_;
        // Moves on before the switch, so an unknown character is passed too and the scan cannot
        // stall.
        const QChar c = src_[pos_++];
        const QChar n = pos_ < src_.size() ? src_[pos_] : QChar();
        switch (c.unicode()) {
        case ':':
            // The flag sets a colon apart from a real line end; the line number does not change.
            add(Tok::Newline, start).colon = true;
            return;
        case '(':
            add(Tok::LParen, start);
            return;
        case ')':
            add(Tok::RParen, start);
            return;
        case ',':
            add(Tok::Comma, start);
            return;
        case '.':
            add(Tok::Dot, start);
            return;
        case '+':
            add(Tok::Plus, start);
            return;
        case '-':
            add(Tok::Minus, start);
            return;
        case '*':
            add(Tok::Star, start);
            return;
        case '/':
            add(Tok::Slash, start);
            return;
        case '\\':
            add(Tok::Backslash, start);
            return;
        case '^':
            add(Tok::Caret, start);
            return;
        case '&':
            add(Tok::Amp, start);
            return;
        case '=':
            add(Tok::Eq, start);
            return;
        case '<':
            // The longer operators are tried first; otherwise <> would become Lt and Gt.
            if (n == QLatin1Char('>')) {
                ++pos_;
                add(Tok::Ne, start);
            } else if (n == QLatin1Char('=')) {
                ++pos_;
                add(Tok::Le, start);
            } else {
                add(Tok::Lt, start);
            }
            return;
        case '>':
            if (n == QLatin1Char('=')) {
                ++pos_;
                add(Tok::Ge, start);
            } else {
                add(Tok::Gt, start);
            }
            return;
        default:
            error(start, QStringLiteral("Invalid character '%1'").arg(c));
        }
    }

    // Held by reference, so the source must outlive the scanner.
    const QString& src_;
    qsizetype pos_ = 0;
    int line_ = 1;
    qsizetype line_start_ = 0;
    std::vector<Token> out_;
};

} // namespace

std::vector<Token> scan(const QString& source) {
    return Scanner(source).run();
}

} // namespace basic
