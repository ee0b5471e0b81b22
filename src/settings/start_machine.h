#pragma once

#include <QString>
#include <QStringList>

class IniFile;

// The machine profiles of DNC.ini: every section except the global one and the shortcuts.
QStringList machine_names(const IniFile& ini);

// Which machine the selector shows after start-up, and whether the command-line file is
// still to be loaded.
struct StartMachine {
    int index = -1;                 // into the machine list; -1 leaves no machine selected
    bool from_command_line = false; // a machine was chosen by the command line
    QString file_to_load;           // the command-line file, unless it named a machine
};

// The first machine, then the one named by LastMachine (a name not in the list leaves no
// selection), then the command line's machine, or else a command-line "file" that does not
// exist but names a machine. Names match exactly as the selector would find them.
StartMachine choose_start_machine(const QStringList& machines, const QString& last_machine,
                                  const QString& cli_machine, const QString& cli_file,
                                  bool cli_file_exists);
