#pragma once

#include "scripting/basic/variant.h"

#include <QString>

#include <vector>

namespace basic {

enum class Tok : uint8_t {
    End,     // end of the source
    Newline, // end of a line or ":"
    Ident,
    Number,
    String,
    Date,
    LParen,
    RParen,
    Comma,
    Dot,
    Plus,
    Minus,
    Star,
    Slash,
    Backslash,
    Caret,
    Amp,
    Eq,
    Ne,
    Lt,
    Gt,
    Le,
    Ge,
    Error, // a character or literal the language does not know; text holds the message
};

struct Token {
    Tok type = Tok::End;
    bool colon = false; // a Newline that was written as ":"
    int line = 0;
    int column = 0;
    QString text;  // identifier as written, string contents, or error message
    Variant value; // Number and Date literals
};

// Splits source text into tokens. Comments (' and Rem) and line continuations are dropped;
// errors become Error tokens so that the parser reports them with their line.
std::vector<Token> scan(const QString& source);

} // namespace basic
