#include "core/expression_lexer.h"

#include <array>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace {

bool is_digit(QChar c) {
    return c >= u'0' && c <= u'9';
}
bool is_ascii_letter(QChar c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

struct FunctionName {
    const char16_t* name;
    MathFunction function;
};

// Tried in this order, so that the longer of two names sharing a start wins
// ("SQRT" before "SQR") and "ATAN" is not read as "A" followed by "TAN".
constexpr std::array<FunctionName, 12> function_names{{
    {u"ABS", MathFunction::Abs},
    {u"ATAN", MathFunction::Atan},
    {u"TAN", MathFunction::Tan},
    {u"COTAN", MathFunction::Cotan},
    {u"COS", MathFunction::Cos},
    {u"EXP", MathFunction::Exp},
    {u"LN", MathFunction::Ln},
    {u"ROUND", MathFunction::Round},
    {u"SIN", MathFunction::Sin},
    {u"SQRT", MathFunction::Sqrt},
    {u"SQR", MathFunction::Sqr},
    {u"TRUNC", MathFunction::Trunc},
}};

// The process may run under any locale (Qt sets it from the environment); numbers in NC
// programs and settings always use a decimal point.
locale_t c_locale() {
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return loc;
}

// Converts the whole of `text` or fails. Underflow gives the tiny (or zero) value; overflow
// and anything left unconverted fail.
bool to_double(const QString& text, double& value) {
    const QByteArray bytes = text.toLatin1();
    char* end = nullptr;
    errno = 0;
    value = strtod_l(bytes.constData(), &end, c_locale());
    if (end != bytes.constData() + bytes.size() || bytes.isEmpty())
        return false;
    if (errno == ERANGE && std::isinf(value))
        return false;
    return true;
}

} // namespace

Token ExpressionLexer::next() {
    if (pos_ >= text_.size())
        return {TokenKind::End};
    const QChar c = text_.at(pos_);
    if (c == u'.') {
        // ".5" reads as "0.5"; a point with no digit after it is no number at all.
        if (pos_ + 1 < text_.size() && is_digit(text_.at(pos_ + 1)))
            return number();
        ++pos_;
        return {TokenKind::Error};
    }
    if (is_digit(c))
        return number();
    if (is_ascii_letter(c))
        return function_name();
    ++pos_;
    switch (c.unicode()) {
    case u'+':
        return {TokenKind::Plus};
    case u'-':
        return {TokenKind::Minus};
    case u'*':
        return {TokenKind::Times};
    case u'/':
        return {TokenKind::Divide};
    case u'^':
        return {TokenKind::Power};
    case u'(':
        return {TokenKind::OpenParen};
    case u')':
        return {TokenKind::CloseParen};
    case u':':
        return {TokenKind::Colon};
    default:
        return {TokenKind::Error};
    }
}

Token ExpressionLexer::number() {
    const qsizetype start = pos_;
    while (pos_ < text_.size() && (is_digit(text_.at(pos_)) || text_.at(pos_) == u'.'))
        ++pos_;
    if (pos_ < text_.size() && text_.at(pos_) == u'E') {
        ++pos_;
        if (pos_ < text_.size() && (text_.at(pos_) == u'+' || text_.at(pos_) == u'-'))
            ++pos_;
        // At most three exponent digits: "1E1234" is 1E123 followed by a second number.
        for (int digits = 0; digits < 3 && pos_ < text_.size() && is_digit(text_.at(pos_));
             ++digits)
            ++pos_;
    }
    QString taken = text_.mid(start, pos_ - start);
    if (taken.startsWith(u'.'))
        taken.prepend(u'0');
    Token token{TokenKind::Number};
    if (!to_double(taken, token.value))
        token.kind = TokenKind::BadNumber;
    return token;
}

Token ExpressionLexer::function_name() {
    const QStringView rest = QStringView(text_).mid(pos_);
    for (const FunctionName& f : function_names) {
        const QStringView name(f.name);
        if (rest.startsWith(name)) { // case-sensitive: "sqrt" is no function
            pos_ += name.size();
            return {TokenKind::Function, 0.0, f.function};
        }
    }
    pos_ = text_.size();
    return {TokenKind::Error};
}
