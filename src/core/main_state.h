#pragma once

#include <QByteArray>
#include <QString>

// The state that the transfer engines share with the main window. Plain values only:
// every engine reads and writes these fields directly, on the user-interface thread.
struct MainState {
    QString current_machine; // the machine selector's text; written to LastMachine on close
    QString current_file;    // full path of the file last loaded into or saved from the editor

    bool sending = false;         // a send is in progress
    bool stop_request = false;    // the operator or a script asked to stop
    bool clear_to_send = false;   // XON seen or CTS present; drives the lamp
    bool send_pending = false;    // set by Send before the port is re-opened
    bool wait_for_signal = false; // the send waits for the machine's XON before it starts
    bool wait_for_cts = false;    // the send waits for the CTS line before it starts
    bool direct_file = false;     // the transfer streams a text file instead of the editor
    bool editor_feed = false;     // the send is fed from the external editor
    bool first_line = false;      // true until the first line of a transfer is processed
    bool last_line = false;       // the send has reached its last line

    int current_line = 1; // 1-based editor line the send takes next
    int lines_sent = 0;   // lines handed to the port since it was opened for a send
    char leader_char = 0; // byte used for blank tape

    // Left by stop_button for the next port opening; consumed by comm_open.
    bool stop_mark = false;
    // From start-up until the configuration is ready, machine changes are not acted upon
    // and port errors are not shown.
    bool settings_ready = false;
    // Set by the automation object to keep one failed open from showing a message box.
    bool suppress_port_error = false;

    // Auto Serve switch and the action it asks for (0 wait, 1 send, 2 receive into a
    // file, 3 reset).
    bool auto_serve = false;
    int auto_serve_action = 0;

    // Text received during a send since it was last cleared (XON/XOFF scan).
    QByteArray xon_scan_buffer;
};

// The share of a program text of `lines` lines that a running send has handed to the port,
// 0 to 100; -1 when no send of the program text runs (a direct-file send has no line count).
inline int send_progress(const MainState& state, int lines) {
    if (!state.sending || state.direct_file || lines <= 0)
        return -1;
    const long long done = (static_cast<long long>(state.current_line) - 1) * 100 / lines;
    return int(done < 0 ? 0 : done > 100 ? 100 : done);
}
