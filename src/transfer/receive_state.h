#pragma once

#include <QByteArray>
#include <QString>

// What the receive keeps between the port's events, beside the main window state.
struct ReceiveState {
    QByteArray line;        // the line being assembled, as received (one byte a character)
    int received_lines = 1; // lines stored since the receive (or send) started, plus one
    bool awaiting_first_line = false; // the first end of line announces the receive
    bool first_percent = false;       // a "%" came since the receive started
    bool overflow_xoff = false;       // XOFF was sent for a flood; XON follows the read
    bool send_started = false;        // a send (or "Send Text") started; its end is not a receive's
    bool closing = false;             // the window is closing: the port is left alone
    bool binary_transfer = false;     // a byte-for-byte transfer owns the port
    bool receive_start_pending = false; // the waiting state is still to be set up
    // An end condition stored the line before its line end came; that line end then only
    // closes it.
    bool line_stored_at_end = false;
    qint64 direct_count = 0;     // characters written to the direct-receive file
    qint64 last_shown_count = 0; // the count at the last progress text

    // Auto Serve's side: the file the latest request, Auto Save command, remote command or
    // print named (full path), and whether the transmission now arriving is to be saved
    // under it when it ends.
    QString target_file_name;
    bool autosave_pending = false;
    // Received text that could not be saved waits in the editor for the operator; this is
    // the status text that said so (empty when nothing waits). The next receive start
    // offers the text for saving and ends the hold.
    QString held_for_operator;
};
