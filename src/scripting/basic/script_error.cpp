/*
 * Builds the error texts of the script engine and throws them. raise() packs a number and a
 * description into a ScriptException and takes the text from error_text() when the caller passes
 * none. It leaves file, line and column at their defaults, so message() shows a position only if
 * other code has filled it in.
 */
#include "scripting/basic/script_error.h"

namespace basic {

QString ScriptError::message() const {
    QString where = file.isEmpty() ? QStringLiteral("script") : file;
    if (line > 0)
        where += QLatin1Char(':') + QString::number(line);
    if (line > 0 && column > 0)
        where += QLatin1Char(':') + QString::number(column);
    return where + QStringLiteral(": ") + description;
}

void raise(int number, const QString& description) {
    ScriptException e;
    e.error.number = number;
    e.error.description = description.isEmpty() ? error_text(number) : description;
    throw e;
}

// Numbers without a case, kErrSyntax among them, get the general text, so raise() needs a
// description from its caller for those.
QString error_text(int number) {
    switch (number) {
    case kErrInvalidCall:
        return QStringLiteral("Invalid procedure call or argument");
    case kErrOverflow:
        return QStringLiteral("Overflow");
    case kErrOutOfMemory:
        return QStringLiteral("Out of memory");
    case kErrSubscript:
        return QStringLiteral("Subscript out of range");
    case kErrArrayLocked:
        return QStringLiteral("This array is fixed or temporarily locked");
    case kErrDivisionByZero:
        return QStringLiteral("Division by zero");
    case kErrTypeMismatch:
        return QStringLiteral("Type mismatch");
    case kErrOutOfStack:
        return QStringLiteral("Out of stack space");
    case kErrUndefinedProc:
        return QStringLiteral("Sub or Function not defined");
    case kErrObjectRequired:
        return QStringLiteral("Object required");
    case kErrCannotCreateObject:
        return QStringLiteral("Objects are not available here");
    case kErrNoSuchMember:
        return QStringLiteral("Object doesn't support this property or method");
    case kErrWrongArgCount:
        return QStringLiteral("Wrong number of arguments or invalid property assignment");
    case kErrUndefinedVariable:
        return QStringLiteral("Variable is undefined");
    case kErrIllegalAssignment:
        return QStringLiteral("Illegal assignment");
    case kErrHalted:
        return QStringLiteral("Script halted");
    default:
        return QStringLiteral("Unknown run-time error");
    }
}

} // namespace basic
