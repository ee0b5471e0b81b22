#include "transfer/machine_flow.h"

#include "core/main_state.h"
#include "core/views.h"
#include "settings/machine_profile.h"

MachineFlow::MachineFlow(MainState& state, const MachineProfile& profile, StatusView& status)
    : state_(state), profile_(profile), status_(status) {}

void MachineFlow::on_xon() {
    const int mode = profile_.CommHandshake;
    // Under RTS/CTS the machine speaks through the CTS line only.
    if (mode == HS_RTSCTS)
        return;
    state_.clear_to_send = true;
    status_.led(true);
    const bool by_line = profile_.SendByLine == 1;
    if (state_.sending && by_line && (mode == 0 || mode == 2 || mode == 6) && set_loop_timer)
        set_loop_timer(true);
    if (state_.wait_for_signal) {
        state_.wait_for_signal = false;
        if (state_.editor_feed) {
            // The feed sends line by line whatever the send mode, and nothing else would
            // ever start it.
            if (start_editor_feed)
                start_editor_feed();
        } else if (start_waiting_send) {
            start_waiting_send();
        }
    }
    if (changed)
        changed();
}

void MachineFlow::on_xoff() {
    const int mode = profile_.CommHandshake;
    // Without a handshake the machine cannot hold the send, and under RTS/CTS the CTS line
    // does it.
    if (mode == HS_NONE || mode == HS_RTSCTS)
        return;
    state_.clear_to_send = false;
    status_.led(false);
    if (profile_.SendByLine == 1 && set_loop_timer)
        set_loop_timer(false);
    if (changed)
        changed();
}
