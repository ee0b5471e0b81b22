#pragma once

#include "transfer/auto_serve_drain.h"
#include "transfer/saved_files_log.h"

#include <QString>

#include <functional>
#include <memory>

struct TransferContext;
struct RemoteSettings;
class TransferEvents;
class ReceiveEngine;
class AutoServeRecovery;

// Auto Serve: the machine drives the server. A transmission that ends while Auto Serve is
// on is read for a request in its first lines: get a file (it is sent after the machine's
// XON), save the next transmission under a name, get the saved-files log, or reset. After
// every answer the server waits for the next command.
//
// It rides on the receive engine, which collects the transmissions, and on the send
// engine, which the `send_start` hook reaches. Creating it attaches it to the receive
// engine, the transfer notifications and the port.
class AutoServe {
public:
    AutoServe(TransferContext& ctx, TransferEvents& events, ReceiveEngine& receive,
              const RemoteSettings& remote);
    ~AutoServe();
    AutoServe(const AutoServe&) = delete;
    AutoServe& operator=(const AutoServe&) = delete;

    // --- hooks ---
    // The Send start of the editor's text (send engine). Under Auto Serve the profile
    // waits for the machine's signal, so the send begins at the machine's XON.
    std::function<void()> send_start;
    // The switch changed the profile's ticks: the configuration shows them.
    std::function<void()> profile_changed;
    // A machine asked for a file and its answer is in the editor (automation event).
    std::function<void()> on_get_file;

    // --- entry points ---
    // The Auto Serve switch with the remote-control guard.
    void set_auto_serve(bool on);
    // Carries out the action code of the main state (nothing while Auto Serve is off).
    void set_receive_or_send();
    // The finish of a receive under Auto Serve.
    void auto_serve_finish();
    // The machine sent the reset command in the middle of a transmission.
    void live_reset();
    // Clear/Cancel under Auto Serve.
    void reset();
    // Stop, or a profile loaded with Auto Serve on: the pending save is dropped and the
    // server waits for a command.
    void wait_for_command();

    // Request recognition over the editor's first lines; sets the target file name.
    int get_receive_or_send();
    // Puts the file, or the not-found program naming it, into the editor.
    void get_file(const QString& file_name);
    // Adds a saved-files log entry and rewrites the log file.
    void log_saved_file(const QString& path);

    // The end of a send asked for the reset, which waits for the answer to leave the port.
    bool reset_waiting_for_output() const { return drain_.waiting(); }

    // Tries a lost port again until it is back (see AutoServeRecovery).
    AutoServeRecovery& recovery() { return *recovery_; }

    const SavedFilesLog& log() const { return log_; }
    QString log_path() const;
    QString not_found_path() const;

private:
    void send_not_found(const QString& name);
    void show_file_name(const QString& name);
    void dispatch(int action);
    void reset_after_send();
    void rearm_after_loss();

    TransferContext& ctx_;
    TransferEvents& events_;
    ReceiveEngine& receive_;
    const RemoteSettings& remote_;
    SavedFilesLog log_;
    QString refused_;            // the name of the last request, when it was refused
    QString answer_file_;        // the file the last get or log request asked for
    bool answer_is_log_ = false; // that request was the log request
    OutputDrainWait drain_;
    std::unique_ptr<AutoServeRecovery> recovery_;
};
