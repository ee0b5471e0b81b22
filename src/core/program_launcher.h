#pragma once

#include <QString>
#include <QStringList>

// Starting outside programs (utilities, the setup-sheet program, scripts' ExecuteFile) and
// opening documents (ExecuteFile).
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

// The desktop's opener, found on the PATH.
inline constexpr char kDesktopOpener[] = "xdg-open";

// True for an existing document (a file without the execute right) or folder: something
// the desktop opens with the application it has for it, rather than a program to start.
bool is_document(const QString& path);

// Hands a document or folder to the desktop's opener, detached and by its absolute path (so
// that no name is taken for one of the opener's options). False when the opener could not
// start.
bool open_document(const QString& path);

// A script's ExecuteFile: a document (a setup sheet, a drawing) opens in the desktop's
// application for it, without the parameter, which only a program takes; a program starts
// with it. A file marked executable that the system cannot run is a document too: a share
// or a FAT drive marks every file so. False when nothing could start.
bool execute_file(const QString& path, const QString& parameter_text,
                  const QString& working_folder);

} // namespace varnel
