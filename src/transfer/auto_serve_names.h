#pragma once

#include <QString>

#include <optional>

struct MachineProfile;

// The naming rules of Auto Serve: how a request or an Auto Save command sent by a machine
// becomes a file path. Command strings match as exact, case-sensitive substrings; an empty
// command never matches.
//
// A name from the machine may use "/" or "\" between folders; both become the native
// separator. It is always put inside the configured folder (read folder for a get, save
// folder for a save), so a name that is absolute or steps up with ".." is refused rather
// than let a machine reach files outside those folders.

// The text after the first `command` in `line`: its first ")" removed, blanks trimmed,
// separators made native.
QString name_after_command(const QString& line, const QString& command);

// True when a name from the machine would leave the folder it is put in.
bool leaves_folder(const QString& name);

// True when the last part of the path has a ".".
bool has_extension(const QString& name);

// `folder` (with or without its trailing separator; empty for none) followed by `name`.
QString in_folder(const QString& folder, const QString& name);

// Result of naming a file after a machine's line.
struct MachineFileName {
    QString path;    // the full path; empty when refused
    QString refused; // the name as the machine gave it, when it was refused
};

// Get request: without any "." the default extension is added; the machine's part is
// upper-cased and put in the read folder.
MachineFileName get_request_name(const QString& line, const MachineProfile& profile);
// Save request: an empty name is "temp.nc"; without any "." the default extension is added;
// the machine's part is upper-cased and put in the save folder.
MachineFileName save_request_name(const QString& line, const MachineProfile& profile);

// Auto Save command in a received line, or no value when the line makes no name. The
// commands ":" and "O" take the program number at the start of the line ("O12 (X)" names
// "0012"); any other command may stand anywhere and names what follows it. The name keeps
// its case; an empty one is "AutoSave"; without an extension it gets the default extension
// (unless that is empty or holds a "*"); it is put in the save folder. A refused name
// gives no value and is reported through `refused`.
std::optional<QString> auto_save_name(const QString& line, const MachineProfile& profile,
                                      QString* refused = nullptr);

// The status text for a name that was refused.
QString refused_name_text(const QString& name);

// A bare name made into a full path: the default extension when it has none (and the
// extension holds no "*"), the save folder when it has no folder part.
QString complete_file_name(const QString& name, const MachineProfile& profile);

// The file a requested path stands for on disk. Machines send names in capitals while
// files on disk may be in any case: each step of the path that does not exist as written
// is matched without regard to case, when exactly one entry of its folder matches. Gives
// `path` itself when no such file is found.
QString find_any_case(const QString& path);
