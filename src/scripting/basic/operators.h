#pragma once

#include "scripting/basic/ast.h"
#include "scripting/basic/variant.h"

namespace basic {

// The operators with the language's coercions: numbers widen Integer -> Long -> Double on
// overflow, "+" of two strings joins them, Null spreads through arithmetic and comparisons,
// And/Or/Not/Xor/Eqv/Imp are logical on Booleans and bitwise on numbers. Errors throw.
Variant apply_binary(Op op, const Variant& a, const Variant& b, qsizetype max_string_length);
Variant apply_unary(Op op, const Variant& a);

// -1, 0 or 1; for Select Case and the comparison operators. Null never reaches it.
int compare_values(const Variant& a, const Variant& b, bool text_compare = false);

} // namespace basic
