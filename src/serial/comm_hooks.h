#pragma once

#include <QString>

#include <functional>

// What the port operations hand over to the transfer engines. Each engine sets its hooks
// when it is created; an unset hook is skipped, so the port works on its own (in tests, or
// before the engines exist).
struct CommHooks {
    // comm_open with a send pending: start it as the handshake mode says (send engine).
    std::function<void()> start_pending_send;

    // comm_open: when the receive engine has a receive start pending, it clears that
    // flag and its closing mark and returns true; the port then shows the waiting state.
    std::function<bool()> take_receive_start;
    // The file the next transmission is to be saved as, when Auto Serve has such a save
    // pending; empty otherwise (Auto Serve).
    std::function<QString()> autosave_target;

    // check_xon saw the reset command during a send: clear the autosave-pending flag and
    // ask Auto Serve for its reset (which acts only while Auto Serve is on).
    std::function<void()> reset_command;
    // The Clear/Cancel button's action (main window).
    std::function<void()> clear_cancel;
    // Reads and handles what the machine sent (the receive engine's character handler).
    // Set, check_xon leaves the reading to it, so that one reader sees every byte: the
    // flow-control bytes and a reset command split across reads.
    std::function<void()> read_input;

    // CTS handler, by-line sends: switch the send-loop timer on or off.
    std::function<void(bool on)> set_loop_timer;
    // CTS handler: CTS came for a send that waits for it. start_send starts the send
    // (by line or by character); start_editor_feed starts the external editor's feed.
    std::function<void()> start_send;
    std::function<void()> start_editor_feed;
};
