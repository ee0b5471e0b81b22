#pragma once

#include "scripting/basic/ast.h"
#include "scripting/basic/script_error.h"

#include <QHash>

namespace basic {

// Names the host offers to scripts: functions (library and host) and host variables.
struct Environment {
    const QHash<QString, int>& functions;
    const QHash<QString, int>& host_globals;
};

// Binds every name of the program to a slot, a constant, a procedure or a function, and
// declares the variables a script uses without Dim (unless Option Explicit is on, which
// makes an undeclared variable an error). False with `error` filled on the first problem.
bool resolve(Program& program, const Environment& env, ScriptError& error);

// The language's named constants (vbCrLf, vbTextCompare, ...), by lower-case name.
const QHash<QString, Variant>& builtin_constants();

} // namespace basic
