#pragma once

#include <QByteArrayView>
#include <QCryptographicHash>
#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>

struct TransferContext;
class SoundPlayer;
class JournalWriter;
class QObject;

enum class TransferKind { Send = 0, Receive = 1 };
// How a transfer ended: it ran to its end; it was stopped (Stop, Cancel, Abort, Escape, a
// script); another transfer took the port over; or what it received could not be saved.
enum class TransferOutcome { Finished, Cancelled, Abandoned, Failed };
QString outcome_name(TransferOutcome outcome); // "Finished", "Cancelled", ...

// The five notifications of a transfer: a status text and, when the profile asks for it,
// a sound. finished_sending and waiting_for_remote_start also change the transfer flags.
//
// Every start of a send or receive and every end of one, whatever its outcome, also passes
// transfer_began and transfer_ended: the one place that tells the automation clients
// (after_send, after_receive), once per transfer. Ends that several paths report (a Stop
// that the send loop also notices) are told once, by the first.
class TransferEvents {
public:
    TransferEvents(TransferContext& ctx, SoundPlayer& sounds);
    ~TransferEvents();

    // Something is moving: a send is open, or a receive has taken its first bytes (a
    // receive that only waits for a machine to start is not under way).
    bool under_way() const {
        return open_[int(TransferKind::Send)] ||
               (open_[int(TransferKind::Receive)] &&
                record_[int(TransferKind::Receive)].bytes > 0) ||
               binary_open_;
    }

    void start_sending();
    void waiting_for_remote_start();
    void finished_sending();
    void start_receiving(const QString& text);
    void finished_receiving();
    // Its text and sound alone: the caller ends the receive itself (a direct-file receive,
    // once its file is closed, so that the row says whether the file took the text).
    void show_finished_receiving();

    // Under Auto Serve the end of a send asks for the reset (action 3), so that the server
    // waits for the machine's next request. Set by Auto Serve; unset, nothing happens.
    std::function<void(int action)> dispatch_auto_serve;
    // By-line sends: the end of a send stops the send-loop timer. Set by the send engine.
    std::function<void()> stop_loop_timer;
    // A send or receive starts. One of the other kind still open is over (the new one took
    // the port: Abandoned); one of the same kind stays open (a Send script's Punch runs
    // inside its send's start).
    void transfer_began(TransferKind kind);
    // A send or receive has ended; nothing when none of that kind is open. A Failed end
    // gives the error's text, which the journal's row keeps as its outcome.
    void transfer_ended(TransferKind kind, TransferOutcome outcome, const QString& error = {});
    bool transfer_open(TransferKind kind) const { return open_[int(kind)]; }
    // Bytes that crossed the line in the open transfer of that kind (0 when none is open):
    // a receive that waits for the machine has moved none yet.
    qint64 bytes_crossed(TransferKind kind) const {
        return open_[int(kind)] ? record_[int(kind)].bytes : 0;
    }

    // Told once at every end of a send and of a receive (the automation events).
    std::function<void(TransferOutcome)> after_send;
    std::function<void(TransferOutcome)> after_receive;
    // Told when a send (true) or a receive (false) starts to move data: the window's
    // progress bar follows it from there.
    std::function<void(bool sending)> started;
    // Told when a transfer opens and when it ends, once each (the station's signals).
    std::function<void(TransferKind)> on_began;
    std::function<void(TransferKind, TransferOutcome)> on_ended;
    // Told when bytes of an open transfer have crossed the line, and when the machine
    // holds the send: whoever shows its progress follows it from here, at the moments the
    // transfer's own thread is awake anyway, and needs no timer of its own.
    std::function<void(TransferKind)> on_moved;

    // ---- the journal ------------------------------------------------------------------
    // Every end above writes one row to the journal, when one is set. Its trouble shows on
    // the status line.
    void set_journal(std::shared_ptr<JournalWriter> journal);
    JournalWriter* journal() const { return journal_.get(); }
    // Bytes of the open transfer of that kind that crossed the line.
    void crossed(TransferKind kind, QByteArrayView bytes);
    // The machine held the open send with XOFF.
    void held_by_xoff();
    // Who starts the next transfer ("remote page", "D-Bus", "script", "external editor");
    // taken by the next start. Unset, the start is the operator's, or the machine's own request
    // under Auto Serve.
    QString next_initiator;
    // The file of the next send, when it is not the editor's (a direct-file send).
    QString next_send_path;
    // The next send answers the machine's log request.
    bool next_send_is_log = false;
    // The file the next receive is saved to, when known at its start (an Auto Serve save).
    QString next_receive_path;
    // The open receive's program is being saved at `path` (Auto Serve, remote receive):
    // its row names the file and counts as a save, whether the save works or not.
    void saving_received(const QString& path);
    // The port is gone: a send, and a receive that had taken bytes, are over, failed with
    // `why` (the machine asks again, or sends its program again, into a transfer of its
    // own). A receive that only waited goes on waiting.
    void port_lost(const QString& why);
    // The open receive, awaited as a program to save, held a request and is answered as
    // one: its row is a request's, and names no file.
    void received_request();
    // A program received from the machine was saved at `path` (Auto Serve, remote
    // receive): kept as a revision, and named by the receive's row while it is open.
    void program_saved(const QString& path);

    // ---- the operator's Receive and Save ---------------------------------------------
    // A receive into the program text that nothing saved (the operator's Receive) leaves
    // the machine's program there. Saving that text keeps it as a revision of the machine
    // it came from; other text in its place forgets it.
    void editor_saved(const QString& path);
    void editor_replaced();

    // ---- binary transfers -------------------------------------------------------------
    // A binary send or receive moves a file byte for byte beside the text transfers: it
    // has a record of its own, ends no text transfer and tells no automation client, but
    // its end writes its row like every other. `path` is the file sent or written.
    void binary_began(TransferKind kind, const QString& path);
    void binary_crossed(QByteArrayView bytes);
    // Nothing when no binary transfer is open.
    void binary_ended(TransferOutcome outcome, const QString& error = {});

private:
    struct Open {
        QDateTime started;
        QString initiator;
        QString path;
        QCryptographicHash hash{QCryptographicHash::Sha256};
        qint64 bytes = 0;
        qint64 lf = 0;
        qint64 cr = 0;
        int holds = 0;
        bool saved = false;
        bool log = false;
        void start(const QString& initiator, const QString& path);
        void add(QByteArrayView bytes);
    };
    void write_row(const Open& r, TransferKind kind, const QString& kind_text,
                   TransferOutcome outcome, const QString& error);
    QString text_kind(const Open& r, TransferKind kind) const;
    // Plays `wave` when the profile has sounds on and the setting names a file.
    void play(const QString& wave);

    TransferContext& ctx_;
    SoundPlayer& sounds_;
    bool open_[2] = {false, false};
    Open record_[2];
    bool received_unsaved_ = false;
    QString received_from_; // the machine of the receive the program text holds
    bool binary_open_ = false;
    TransferKind binary_kind_ = TransferKind::Send;
    Open binary_;
    std::shared_ptr<JournalWriter> journal_;
    std::unique_ptr<QObject> journal_link_;
};
