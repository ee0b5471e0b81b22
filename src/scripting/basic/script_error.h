#pragma once

#include <QString>

namespace basic {

// Error numbers the scripts see in Err.Number.
enum ErrorCode {
    kErrInvalidCall = 5,
    kErrOverflow = 6,
    kErrOutOfMemory = 7,
    kErrSubscript = 9,
    kErrArrayLocked = 10,
    kErrDivisionByZero = 11,
    kErrTypeMismatch = 13,
    kErrOutOfStack = 28,
    kErrUndefinedProc = 35,
    kErrObjectRequired = 424,
    kErrCannotCreateObject = 429,
    kErrNoSuchMember = 438,
    kErrWrongArgCount = 450,
    kErrUndefinedVariable = 500,
    kErrIllegalAssignment = 501,
    kErrSyntax = 1002,
    kErrHalted = 1003, // a stop request or a limit; never caught by On Error
};

// A syntax or run-time error with where it happened.
struct ScriptError {
    int number = 0;
    QString description;
    QString file;
    int line = 0; // 1-based; 0 when unknown
    int column = 0;
    QString source; // Err.Source when a script raised the error itself

    // "file:line:column: description", the usual form for tools and logs.
    QString message() const;
};

// Thrown inside the engine; the engine's public calls turn it into a ScriptError result.
struct ScriptException {
    ScriptError error;
};

[[noreturn]] void raise(int number, const QString& description);
// The standard description of an error number.
QString error_text(int number);

} // namespace basic
