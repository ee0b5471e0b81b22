#pragma once

#include <functional>

struct MainState;
struct MachineProfile;
class StatusView;

// The machine's XON (DC1, 0x11) and XOFF (DC3, 0x13) as the receive handler meets them:
// they set the clear-to-send flag and the lamp, switch the send-loop timer of a by-line
// send, and XON starts a send that waits for the machine's signal. The XON/XOFF bytes are
// the plain 0x11 and 0x13 in every code format.
//
// The receive engine calls on_xon() and on_xoff() from its character handler; the send
// engine fills the hooks.
class MachineFlow {
public:
    MachineFlow(MainState& state, const MachineProfile& profile, StatusView& status);

    void on_xon();
    void on_xoff();

    // By-line sends: switch the send-loop timer on or off.
    std::function<void(bool on)> set_loop_timer;
    // XON released a send that waited for it (by line or by character).
    std::function<void()> start_waiting_send;
    // XON released a send that the external editor feeds.
    std::function<void()> start_editor_feed;
    // The clear-to-send flag may have changed: a send holding for it looks again.
    std::function<void()> changed;

private:
    MainState& state_;
    const MachineProfile& profile_;
    StatusView& status_;
};
