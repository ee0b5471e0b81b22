#pragma once

#include <QString>
#include <QTextStream>

#include <functional>

namespace basic {
class Engine;
}

// `varnel --check-script FILE`: reads a script and writes "FILE:LINE:COLUMN: message" for a
// syntax error, or "FILE: OK". Returns the process exit code: 0 valid, 1 syntax error,
// 2 unreadable file or missing argument. `prepare` registers the host's functions and
// variables, so that Option Explicit scripts that use them check as they will run.
int check_script_file(const QString& path, QTextStream& out,
                      const std::function<void(basic::Engine&)>& prepare = {});
// The same check on an engine the caller has prepared (a hook's engine, with the host's
// functions and globals).
int check_script_with(basic::Engine& engine, const QString& path, QTextStream& out);

// The argument after "--check-script" when the command line asks for a check, else null.
// A present option without a file name gives an empty (not null) string.
QString check_script_argument(const QStringList& arguments);
