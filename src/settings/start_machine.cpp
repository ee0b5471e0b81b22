/*
 * Chooses the start-up machine by letting each later source overwrite the index set by an earlier
 * one.
 */
#include "settings/start_machine.h"

#include "core/ini_file.h"
#include "settings/machine_list.h"

QStringList machine_names(const IniFile& ini) {
    return machine_sections(ini);
}

StartMachine choose_start_machine(const QStringList& machines, const QString& last_machine,
                                  const QString& cli_machine, const QString& cli_file,
                                  bool cli_file_exists) {
    StartMachine r;
    r.file_to_load = cli_file;
    if (machines.isEmpty())
        return r;
    r.index = 0;
    if (!last_machine.isEmpty())
        r.index = machines.indexOf(last_machine);
    if (!cli_machine.isEmpty()) {
        // indexOf gives -1 for a name not in the list, so an unknown command-line machine clears
        // the selection even when LastMachine was found.
        r.index = machines.indexOf(cli_machine);
        r.from_command_line = true;
    } else if (!cli_file.isEmpty() && !cli_file_exists && machines.contains(cli_file)) {
        r.index = machines.indexOf(cli_file);
        r.from_command_line = true;
        r.file_to_load.clear();
    }
    return r;
}
