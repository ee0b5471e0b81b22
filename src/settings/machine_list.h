#pragma once

#include <QString>
#include <QStringList>

class IniFile;

// The machine profiles of DNC.ini and the operations of the machines window on them. Every
// operation reads the file afresh, changes it and replaces it atomically: there is never a
// moment without a DNC.ini, and an operation that fails leaves the old file as it was and
// says why in `error`.

// Every section except the global one ("Varnel") and the shortcuts ("Dirs"), in file order.
QStringList machine_sections(const IniFile& ini);

// Why `name` cannot be a machine's name, or empty when it can: an empty name, "Varnel",
// "Dirs", a name holding "[" or "]" (it could not be read back as a section), or one that
// is already in `machines` (compared without case; `renaming` is left out of that check,
// so a machine can be renamed to another spelling of its own name).
QString machine_name_problem(const QString& name, const QStringList& machines,
                             const QString& renaming = QString());

// The folder a new machine without a model starts in: the "programs" folder beside the
// settings file when there is one, else the root of the file system.
QString new_machine_folder(const QString& ini_path);

// A new section [name]: a copy of every key of [copy_from] in file order, or, when
// `copy_from` is empty, only DefaultDir. A data folder without DNC.ini gets one, so that the
// first machine of a fresh folder can be added; a DNC.ini that is there but cannot be read
// is an error, never a reason to start an empty one over it.
bool add_machine(const QString& ini_path, const QString& name, const QString& copy_from,
                 QString* error);

// Erases the section (every copy of it).
bool delete_machine(const QString& ini_path, const QString& name, QString* error);

// Renames the section [old_name], found as the selector finds it (without regard to case or
// blanks inside the brackets); keys, comments, blank lines and the places of all sections
// stay. Refused when another section of the file already has the new name, listed as a
// machine or not. `renamed` says whether a header was found: when not, the file is left
// untouched, the result is still true, and `error` says that nothing was renamed.
bool rename_machine(const QString& ini_path, const QString& old_name, const QString& new_name,
                    bool* renamed, QString* error);

// Rewrites DNC.ini with the global section, then "Dirs", then the machines in `order`, then
// every other section in its old order. Sections move whole, with their comments; nothing is
// dropped.
bool rebuild_in_order(const QString& ini_path, const QStringList& order, QString* error);
