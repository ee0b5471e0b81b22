#pragma once

#include <QString>
#include <QTextStream>

// `varnel --check-script FILE` for the scripts the program runs: the file is loaded into
// an engine that has the host's functions and Global1..Global9, exactly as a hook or a
// utility script is loaded, so an Option Explicit script that uses them checks as it will
// run, and a script that assigns to a host function fails here as it would at its load.
// The report and exit codes are those of check_script_file.
int check_hook_script(const QString& path, QTextStream& out);
