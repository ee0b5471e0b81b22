#pragma once

#include "scripting/basic/ast.h"
#include "scripting/basic/scanner.h"
#include "scripting/basic/script_error.h"

#include <memory>

namespace basic {

// Builds the syntax tree of a whole script. Returns null and fills `error` (with the line)
// at the first syntax error. Nesting is bounded, so no input can exhaust the stack.
std::unique_ptr<Program> parse(const std::vector<Token>& tokens, const QString& file,
                               ScriptError& error);

// Deepest nesting of blocks and of parentheses the parser accepts.
constexpr int kMaxNesting = 128;
// Highest expression tree the parser accepts.
constexpr int kMaxExpressionDepth = 400;

} // namespace basic
