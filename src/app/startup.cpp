/*
 * Start-up decisions that depend only on their arguments: which machines there are, which one is
 * selected first, how tall the selector drops down and what the caption says.
 */
#include "app/startup.h"

#include "settings/machine_list.h"

#include "core/ini_file.h"

QStringList machine_names(const IniFile& ini) {
    return machine_sections(ini);
}

int machine_dropdown_rows(int machines) {
    return machines <= 20 ? machines + 1 : 20;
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
        // A name not in the list gives -1, yet still counts as chosen by the command line.
        r.index = machines.indexOf(cli_machine);
        r.from_command_line = true;
    } else if (!cli_file.isEmpty() && !cli_file_exists && machines.contains(cli_file)) {
        r.index = machines.indexOf(cli_file);
        r.from_command_line = true;
        // The argument was a machine's name, so nothing is left to load.
        r.file_to_load.clear();
    }
    return r;
}

QString window_caption(const QString& title, int http_port, const QString& folder) {
    // Title "X", port 8080 and folder "/nc" give " X:8080[/nc]"; port 0 gives " X[/nc]".
    QString c = QLatin1Char(' ') + title;
    if (http_port > 0)
        c += QLatin1Char(':') + QString::number(http_port);
    return c + QLatin1Char('[') + folder + QLatin1Char(']');
}
