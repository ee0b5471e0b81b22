#pragma once

#include <QString>
#include <QStringList>
#include <vector>

class IniFile;

// A named folder of the section "Dirs" of DNC.ini ("Dir1=Programs,/nc/programs/").
struct DirectoryShortcut {
    QString description;
    QString path;
};

// The shortcuts in the order their keys stand in the section; key names are not read, and
// a value without a comma or an empty one is skipped. Paths are normalised as folders.
std::vector<DirectoryShortcut> read_shortcuts(const IniFile& ini, const QString& data_folder);

// The index of the shortcut naming `folder` (compared as folders), or -1.
int shortcut_for_folder(const std::vector<DirectoryShortcut>& shortcuts, const QString& folder);

// The file list's name filter for what the operator typed: a text without "*" matches
// every name that contains it; a text with "*" is used as typed; empty shows everything.
QString file_filter_pattern(const QString& typed);

// Rewrites the section "Dirs" of the settings file at `ini_path` from `shortcuts`: keys
// Dir1 to DirN in list order, each "description,path". The file is replaced atomically; a
// file that cannot be read is left as it is and the result is false with the reason.
bool write_shortcuts(const QString& ini_path, const std::vector<DirectoryShortcut>& shortcuts,
                     QString* error);

// Why `description` cannot be stored, or empty: a comma would end it when it is read back.
QString shortcut_description_problem(const QString& description);
