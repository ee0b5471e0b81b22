#pragma once

#include <QString>
#include <QStringList>

// Starting outside programs (utilities, the setup-sheet program, scripts' ExecuteFile).
// Nothing goes through a shell: the parameter text is split into arguments here, so that
// shell characters in it (; | $ ` & > <) reach the program as plain text.
namespace varnel {

// Splits a parameter text into arguments: blanks (space, tab) separate, double quotes group
// (the quotes are not part of the argument), "" inside a quoted part is one literal quote.
// A quoted part may sit inside an argument (a"b c"d is one argument: ab cd); an empty
// quoted pair standing alone ("") is one empty argument; an unclosed quote runs to the end.
QStringList split_parameter_text(const QString& parameter_text);

// Starts `program` detached, without a shell, with the split parameter text as its
// arguments, in `working_folder` (the program's own folder when empty). False when it
// could not start.
bool start_program(const QString& program, const QString& parameter_text,
                   const QString& working_folder);

} // namespace varnel
