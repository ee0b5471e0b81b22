#pragma once

#include "transfer/receive_direct_file.h"
#include "transfer/receive_hooks.h"
#include "transfer/receive_state.h"

#include <QObject>
#include <QTimer>

struct TransferContext;
struct RemoteSettings;
class TransferEvents;
class ReceiveDecoder;

// The receive engine: collects what the machine sends, turns it into lines and stores them
// in the editor (or, for "Receive Text", in a file), decides when a transmission has ended
// and hands the result on: under Auto Serve to Auto Serve, with the remote control in use
// to an automatic save, otherwise to the operator. Because the port has one receive event,
// it also passes the machine's XON and XOFF on to the send side.
//
// It connects itself to the port's characters-received and event-character events. The
// main window calls the entry points below for its buttons and menus.
class ReceiveEngine : public QObject {
    Q_OBJECT
public:
    ReceiveEngine(TransferContext& ctx, TransferEvents& events, const RemoteSettings& remote,
                  QObject* parent = nullptr);
    ~ReceiveEngine() override;

    ReceiveHooks hooks;

    ReceiveState& state() { return rs_; }
    const ReceiveState& state() const { return rs_; }

    // --- entry points ---
    // The receive start (Receive button, Auto Serve, a profile load under Auto Serve, the
    // remote control, automation).
    void ReceiveButtonClick();
    // "Receive Text" once the operator has chosen the file: the lines go to `path`. False
    // (with a message) when the file cannot be created; the receive then does not start.
    bool receive_text(const QString& path);
    // Closes the direct-receive file (Stop, a new "Receive Text"); the lines received so far
    // take the file's place. False (with a message, and its text in `why`) when they could
    // not be written.
    bool close_direct_file(QString* why = nullptr);
    // Clear/Cancel: the silence timer stops, and the finish timer too unless silence_only.
    void stop_timers(bool silence_only);
    // A program that the loss of the port cut off half-way is kept in a recovery file
    // beside where it would have been saved ("O1000.NC.partial", a number added when that
    // name is taken), never over a complete file. The path written, or empty when no
    // received program was in the editor or the file could not be written.
    QString keep_partial_program();
    // The Send start and "Send Text": the finish of a receive during the send is not a
    // receive of its own. Also stops the silence timer and counts lines from 1 again.
    void note_send_start();
    // The window is closing: the port is left alone from now on.
    void set_closing(bool closing) { rs_.closing = closing; }
    // A byte-for-byte transfer owns the port while set.
    void set_binary_transfer(bool on) { rs_.binary_transfer = on; }

    // --- the port's events ---
    void Comm1RxChar();
    void Comm1RxFlag();

    // --- the end of a receive ---
    // Starts the finish timer (a running one keeps its time).
    void do_finished_receiving();
    void FinishedReceivingTimerTimer();
    void EndOfFileTimerTimer();
    void finished_receiving_action();

    // Stores one completed line: in the editor, or in the direct-receive file.
    void line_store(const QString& line);

    // Saves the editor's text under `path` as an automatic save does (unmodified mark,
    // name shown, "File Saved"). On failure the operator gets a message naming the file and
    // the reason, and the text stays in the editor.
    bool save_received(const QString& path);

    QTimer& finish_timer() { return finish_timer_; }
    QTimer& silence_timer() { return silence_timer_; }

private:
    enum class LineEnd { Continue, DropRead };

    void handle_bytes(const QByteArray& bytes);
    void end_receive();
    LineEnd end_of_line();
    // A send runs or waits for the machine's start: XON and XOFF are flow control.
    bool send_listens() const;
    void flow_xon();
    void flow_xoff();
    void prepare_waiting_port();
    void keep_direct_text_in_editor(const QString& line);
    void show_file_name(const QString& name);
    void dispatch();

    TransferContext& ctx_;
    TransferEvents& events_;
    const RemoteSettings& remote_;
    ReceiveState rs_;
    ReceiveDirectFile direct_file_;
    // "Receive Text" keeps the rest of its lines in the editor: its file failed.
    bool direct_in_editor_ = false;
    QTimer finish_timer_;
    QTimer silence_timer_;
};
