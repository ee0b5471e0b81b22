#pragma once

#include <QString>
#include <QStringList>

#include <array>

class IniFile;

// The setup-sheet program and the user's own utilities of the File menu: reading the
// utilities file and deciding what a click starts, with which parameter text, from where.
// Starting itself goes through start_program (no shell).
namespace varnel {

inline constexpr int utility_count = 10;

// One line "UtilityN=caption,command,file option" of the utilities file.
struct UtilityEntry {
    bool configured = false; // the key has a value: the menu item is shown
    QString caption;
    QString command;     // a program or a compiled script (".pcu")
    int file_option = 0; // 1 the editor's file, 2 the selected or the editor's file, else none
};

using UtilityTable = std::array<UtilityEntry, utility_count>;

// The fields of a utilities value: commas separate, blanks around a field are dropped, a
// field that is a single "'" stands for a comma. A value with more than 98 commas gives no
// fields at all; a missing field reads as empty.
QStringList utility_fields(const QString& value);

// Section "Utilities", keys "Utility1" to "Utility10". A third field that is not a whole
// number counts as "no file required", as an empty one does.
UtilityTable read_utilities(const IniFile& ini);
// The utilities file itself; a missing or unreadable file gives ten unconfigured entries.
UtilityTable read_utilities_file(const QString& path);

// What starting an outside program takes.
struct ProgramStart {
    QString program;
    QString parameter_text;
    QString working_folder; // empty: the program's own folder
};

// `text` in double quotes, a quote inside it doubled so that it stays part of the argument.
QString quoted_parameter(const QString& text);

// The setup-sheet program "bexlin.exe" in `bexlin_path` (the data folder when empty), with
// "/P " when printing, then the file as "/F<file>" and the machine as "/N<machine>", each
// behind a double quote (the machine's is left open: it runs to the end of the text).
ProgramStart setup_sheet_start(const QString& bexlin_path, const QString& data_folder,
                               const QString& file, const QString& machine, bool print);

// Where the click of a utility item leads.
struct UtilityPlan {
    enum Step {
        NoFile,      // the utility needs a file and there is none: "No File Selected"
        NotFound,    // `path` is no file: "Can't find"
        RunScript,   // `path` is a compiled script, run inside the program
        StartProgram // `start` is the program to start
    } step = NoFile;
    QString path;
    ProgramStart start;
};

// What the user has at hand when clicking a utility item.
struct UtilityContext {
    QString editor_file;    // the editor's current file, empty when none
    int selected_count = 0; // entries selected in the file list
    QString selected_path;  // the one selected entry's full path
    QString program_folder; // where a command without a folder is taken from
};

UtilityPlan plan_utility(const UtilityEntry& entry, const UtilityContext& context);

} // namespace varnel
