#pragma once

#include <QString>

// Splits an arithmetic expression into tokens, one at a time from the front. Blanks must
// already be gone: a blank is just another character it does not know.
enum class TokenKind {
    Number,
    Function,
    Plus,
    Minus,
    Times,
    Divide,
    Power,
    OpenParen,
    CloseParen,
    Colon,
    End,
    Error,     // a character that no token starts with
    BadNumber, // digits and points that do not form a number ("1.2.3")
};

enum class MathFunction {
    NoFunction,
    Abs,
    Atan,
    Tan,
    Cotan,
    Cos,
    Exp,
    Ln,
    Round,
    Sin,
    Sqrt,
    Sqr,
    Trunc
};

struct Token {
    TokenKind kind = TokenKind::End;
    double value = 0.0;
    MathFunction function = MathFunction::NoFunction;
};

class ExpressionLexer {
public:
    explicit ExpressionLexer(const QString& text) : text_(text) {}

    Token next();

private:
    Token number();
    Token function_name();

    QString text_;
    qsizetype pos_ = 0;
};
