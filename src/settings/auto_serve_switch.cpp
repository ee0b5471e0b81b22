/*
 * Sets the Auto Serve flag in the running state and in the profile together, after turning the
 * request down if the remote control is on.
 */
#include "settings/auto_serve_switch.h"

#include "core/main_state.h"
#include "core/messenger.h"
#include "settings/machine_profile.h"

#include <QString>

bool switch_auto_serve(bool on, bool remote_on, MainState& state, MachineProfile& profile,
                       Messenger& messenger) {
    if (on && remote_on) {
        messenger.show_message(QStringLiteral("Cannot use Autoserve when Remote is active"),
                               QString(), MT_INFO);
        on = false;
        profile.WaitForSignal = false;
    }
    state.auto_serve = on;
    profile.AutoServe = on;
    // A plain switch-off leaves WaitForSignal as it was.
    if (on)
        profile.WaitForSignal = true;
    return on;
}
