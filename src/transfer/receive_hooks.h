#pragma once

#include <QString>

#include <functional>

// What the receive engine asks of its neighbours: the main window, the scripts, the send
// side and Auto Serve. Each is set by whoever provides it; an unset hook is skipped.
struct ReceiveHooks {
    // --- the main window ---
    // Shows a file name (without its folder) in the file-name box; empty clears it.
    std::function<void(const QString& name)> show_file_name;
    // The editor holds unsaved text: ask "Text Not Saved. Do You Want to Save it?" and save
    // if the operator wants to (the window's check_if_file_saved). False when the operator
    // cancelled or nobody can answer (the remote control is on): the receive does not start
    // and the text stays.
    std::function<bool()> offer_save;

    // --- scripts ---
    // The Receive script, then the Input script, at the start of a receive.
    std::function<void()> start_of_receive_scripts;
    // The input line filter: returns the line to store in place of `line`.
    std::function<QString(const QString& line)> input_line;
    // The end-of-receive script, when a receive ends without a partial line.
    std::function<void()> end_of_receive_script;

    // --- the send side ---
    // The machine's XON and XOFF (flow control of a running or waiting send). Unset, the
    // clear-to-send flag and the lamp still follow them.
    std::function<void()> on_xon;
    std::function<void()> on_xoff;
    // A receive starts: any send still running or queued is over and writes nothing more
    // (the send engine's abandon). The receive start clears the stop request, so a send
    // that would only have seen that request must be told.
    std::function<void()> abandon_send;

    // A byte-for-byte transfer owns the port (the binary transfer's own flag).
    std::function<bool()> binary_transfer_running;

    // --- Auto Serve ---
    // The finish of a receive while Auto Serve is on.
    std::function<void()> auto_serve_finish;
    // A line held the reset command while Auto Serve is on.
    std::function<void()> live_reset;
    // Carries out the Auto Serve action code (the dispatcher).
    std::function<void()> dispatch;
    // A file was saved automatically: the saved-files log gets an entry.
    std::function<void(const QString& path)> log_saved_file;
};
