/*
 * Builds the station snapshot from the host's own getters.
 */
#include "remote/remote_host.h"

#include "settings/machine_profile.h"

void RemoteHost::describe(StationSnapshot& s) const {
    const MachineProfile& p = profile();
    s.name = machine_selector_text();
    s.state = status_text();
    s.program = file_name_box();
    s.auto_serve = auto_serve();
    s.transfer = sending() ? QStringLiteral("send") : QString();
    s.program_folders = program_folders();
    // With both profile folders empty, the read and save folders both become the file list's
    // current folder.
    s.read_folder = p.DefaultDir.isEmpty() ? current_folder() : p.DefaultDir;
    s.save_folder = p.DefaultSaveDir.isEmpty() ? s.read_folder : p.DefaultSaveDir;
}
