#pragma once

#include "scripting/basic/engine.h"

#include <QString>

#include <span>

// Reading a host function's arguments, as its parameter list says.
namespace host_args {

using Args = std::span<const basic::Variant>;

inline QString text(Args a, size_t i) {
    return i < a.size() && !a[i].is_null() ? a[i].text() : QString();
}
inline int integer(Args a, size_t i) {
    return i < a.size() && !a[i].is_empty() && !a[i].is_null() ? a[i].to_long() : 0;
}
inline double number(Args a, size_t i) {
    return i < a.size() && !a[i].is_empty() && !a[i].is_null() ? a[i].to_double() : 0.0;
}

} // namespace host_args
