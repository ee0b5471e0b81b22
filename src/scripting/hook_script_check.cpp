#include "scripting/hook_script_check.h"

#include "core/main_state.h"
#include "core/memory_views.h"
#include "core/messenger.h"
#include "core/window_controls.h"
#include "editing/program_text.h"
#include "scripting/basic/check_script.h"
#include "scripting/script_host.h"
#include "serial/comm_port.h"
#include "serial/switching_serial_device.h"
#include "settings/machine_profile.h"
#include "transfer/transfer_context.h"

int check_hook_script(const QString& path, QTextStream& out) {
    // A host over a context of its own: nothing is opened, shown or run; only the names
    // the host registers count.
    MainState state;
    MachineProfile profile;
    MemoryStatusView status;
    MemoryMessageBox box;
    RemoteSettings remote;
    Messenger messenger(remote, status, box);
    CommPort comm(std::make_unique<SwitchingSerialDevice>(), state, profile, status, messenger);
    MemoryProgramText text;
    MemoryWindowControls controls;
    TransferContext ctx{state, profile, comm, text, status, messenger, controls, QString()};
    ScriptHost host(ctx, ScriptServices{});
    return check_script_with(host.engine(), path, out);
}
