#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// Paths that API requests name, kept inside the program folders (the data folder, each
// machine's read and save folders, the directory shortcuts, and every folder below them).
//
// A path from a request is URL-decoded, must be valid UTF-8, and may hold no control
// character, no "\", no empty, "." or ".." part, and no part that starts with "." or "~"
// (hidden names, which the window's list does not show either). What it names is then
// looked up with every symbolic link resolved: a link that leads out of the program
// folders leads nowhere.
struct ProgramPath {
    QString path;   // the resolved absolute path; empty when refused
    QString error;  // why it was refused
    int status = 0; // the HTTP status of the refusal (400, 403, 404)
    bool ok() const { return !path.isEmpty(); }
};

// `text`: as the request gave it (URL-encoded). Absolute paths are taken as they are; a
// relative one is taken inside `base` (which must be among the folders). `must_exist`: the
// file or folder must be there; otherwise its folder must be, inside the program folders.
ProgramPath resolve_program_path(const QByteArray& text, const QStringList& folders,
                                 const QString& base, bool must_exist, bool encoded = true);

// One name from a request (URL-encoded): decoded, valid UTF-8 and an acceptable part;
// nothing when it is not.
std::optional<QString> request_name(const QByteArray& text);

// `folder` (resolved) lies in or below one of `folders`.
bool inside_folders(const QString& path, const QStringList& folders);

// The program folders as they are on disk (links resolved), those that exist.
QStringList resolved_folders(const QStringList& folders);

// One part of a path as a request may name it (see above).
bool acceptable_part(const QString& part);

// Files of the program's own that the API never reads or writes, wherever they are: the
// settings (DNC.ini and every .ini), the accounts (users.ini), the journal (journal.sqlite
// and its companions), language files and Basic scripts (.pcu). An upload is also never
// written directly into the data folder, whose files are the program's.
QString protected_file_reason(const QString& path, const QString& data_folder, bool write);
