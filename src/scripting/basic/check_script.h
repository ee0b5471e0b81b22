#pragma once

#include <QString>
#include <QTextStream>

// `varnel --check-script FILE`: reads a script and writes "FILE:LINE:COLUMN: message" for a
// syntax error, or "FILE: OK". Returns the process exit code: 0 valid, 1 syntax error,
// 2 unreadable file or missing argument.
int check_script_file(const QString& path, QTextStream& out);

// The argument after "--check-script" when the command line asks for a check, else null.
// A present option without a file name gives an empty (not null) string.
QString check_script_argument(const QStringList& arguments);
