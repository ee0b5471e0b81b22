/*
 * Keeps one record for the open send and one for the open receive, and turns their milestones into
 * status texts, sounds, state flags, callbacks and a journal row. A start fills the record from
 * the next_ fields, which must be set beforehand; the bytes and holds reported while it is open
 * add to it; its end closes it, writes the row and then tells the listeners. Binary transfers run
 * beside these on their own record and share just the row writing. The wording of a row comes from
 * the shared state as it stands at the end, so that state must not be reset before the end is
 * reported.
 */
#include "transfer/transfer_events.h"

#include "core/main_state.h"
#include "core/views.h"
#include "core/window_controls.h"
#include "i18n/text_table.h"
#include "journal/journal_writer.h"
#include "settings/machine_profile.h"
#include "transfer/sound_player.h"
#include "transfer/transfer_context.h"

#include <QObject>

namespace {

QString with_direct(const MainState& state, const QString& text) {
    return state.direct_file ? text + QStringLiteral(" Direct") : text;
}

} // namespace

QString outcome_name(TransferOutcome outcome) {
    switch (outcome) {
    case TransferOutcome::Finished:
        return QStringLiteral("Finished");
    case TransferOutcome::Cancelled:
        return QStringLiteral("Cancelled");
    case TransferOutcome::Abandoned:
        return QStringLiteral("Abandoned");
    case TransferOutcome::Failed:
        return QStringLiteral("Failed");
    }
    // Reached only by a value outside the enumerators; without a default case the compiler can
    // warn when a new outcome has no name.
    return {};
}

TransferEvents::TransferEvents(TransferContext& ctx, SoundPlayer& sounds)
    : ctx_(ctx), sounds_(sounds) {}

TransferEvents::~TransferEvents() = default;

void TransferEvents::set_journal(std::shared_ptr<JournalWriter> journal) {
    // Dropping the link first disconnects the previous writer before it is released. A null
    // journal stops here and leaves no rows being written.
    journal_link_.reset();
    journal_ = std::move(journal);
    if (!journal_)
        return;
    // The writer tells from its own thread; the status line is this thread's.
    journal_link_ = std::make_unique<QObject>();
    // The link is the connection's context object: a signal emitted in the writer's thread is
    // queued to the thread that called set_journal, and destroying the link ends the connection,
    // so the captured this is not used after the object is gone.
    QObject::connect(journal_.get(), &JournalWriter::trouble, journal_link_.get(),
                     [this](const QString& text) { ctx_.status.note(text); });
}

void TransferEvents::Open::start(const QString& who, const QString& file) {
    hash.reset();
    bytes = lf = cr = 0;
    holds = 0;
    saved = false;
    log = false;
    started = QDateTime::currentDateTimeUtc();
    initiator = who;
    path = file;
}

// Counts the two line-end characters separately, so a CR LF pair split between two calls still
// counts right. "A\r\nB\r\n" gives 6 bytes, lf 2 and cr 2, which the row reports as 2 lines;
// "A\rB\r" gives lf 0 and cr 2, also 2 lines.
void TransferEvents::Open::add(QByteArrayView data) {
    hash.addData(data);
    bytes += data.size();
    lf += data.count('\n');
    cr += data.count('\r');
}

void TransferEvents::transfer_began(TransferKind kind) {
    const TransferKind other =
        kind == TransferKind::Send ? TransferKind::Receive : TransferKind::Send;
    // Runs before the new record is opened, so the displaced transfer's row and callbacks come
    // before on_began. It does nothing when the other kind is not open.
    transfer_ended(other, TransferOutcome::Abandoned);
    if (!open_[int(kind)]) {
        // A fresh record; a start inside an open one (a Send script's Punch) keeps it.
        Open& r = record_[int(kind)];
        r.start(next_initiator,
                kind == TransferKind::Send
                    ? (next_send_path.isEmpty() ? ctx_.state.current_file : next_send_path)
                    : next_receive_path);
        r.saved = kind == TransferKind::Receive && !next_receive_path.isEmpty();
        r.log = kind == TransferKind::Send && next_send_is_log;
        // A receive starts on an empty program text.
        if (kind == TransferKind::Receive)
            editor_replaced();
    }
    // Cleared even when the start joined an open transfer, so a leftover value cannot label a
    // later one. The file hints of the other kind are left alone.
    next_initiator.clear();
    if (kind == TransferKind::Send) {
        next_send_path.clear();
        next_send_is_log = false;
    } else
        next_receive_path.clear();
    // Taken before the flag is set, so a nested start does not repeat on_began; the flag is set
    // before the call, so the listener already sees the transfer as open.
    const bool opened = !open_[int(kind)];
    open_[int(kind)] = true;
    if (opened && on_began)
        on_began(kind);
}

void TransferEvents::crossed(TransferKind kind, QByteArrayView bytes) {
    if (!open_[int(kind)] || bytes.isEmpty())
        return;
    record_[int(kind)].add(bytes);
    if (on_moved)
        on_moved(kind);
}

void TransferEvents::held_by_xoff() {
    if (!open_[int(TransferKind::Send)])
        return;
    ++record_[int(TransferKind::Send)].holds;
    if (on_moved)
        on_moved(TransferKind::Send);
}

void TransferEvents::saving_received(const QString& path) {
    if (open_[int(TransferKind::Receive)]) {
        Open& r = record_[int(TransferKind::Receive)];
        r.path = path;
        r.saved = true;
    }
}

void TransferEvents::port_lost(const QString& why) {
    transfer_ended(TransferKind::Send, TransferOutcome::Failed, why);
    // Without bytes the receive stays open and keeps its record.
    if (open_[int(TransferKind::Receive)] && record_[int(TransferKind::Receive)].bytes > 0)
        transfer_ended(TransferKind::Receive, TransferOutcome::Failed, why);
}

void TransferEvents::received_request() {
    if (open_[int(TransferKind::Receive)]) {
        Open& r = record_[int(TransferKind::Receive)];
        r.path.clear();
        r.saved = false;
    }
}

// The revision is kept even when the receive has already ended; in that case the open-record
// update does nothing.
void TransferEvents::program_saved(const QString& path) {
    saving_received(path);
    if (journal_)
        journal_->keep_revision(ctx_.state.current_machine, path);
}

void TransferEvents::editor_saved(const QString& path) {
    if (!received_unsaved_)
        return;
    // Cleared first, so saving the same text again adds no second revision. The revision goes to
    // the machine noted at the receive's end, since the current machine may have changed by now.
    received_unsaved_ = false;
    if (journal_)
        journal_->keep_revision(received_from_, path);
}

void TransferEvents::editor_replaced() {
    received_unsaved_ = false;
    received_from_.clear();
}

void TransferEvents::binary_began(TransferKind kind, const QString& path) {
    // Binary transfers are the operator's, from the Direct File menu.
    binary_.start(QStringLiteral("operator"), path);
    binary_kind_ = kind;
    binary_open_ = true;
}

void TransferEvents::binary_crossed(QByteArrayView bytes) {
    if (binary_open_ && !bytes.isEmpty())
        binary_.add(bytes);
}

void TransferEvents::binary_ended(TransferOutcome outcome, const QString& error) {
    if (!binary_open_)
        return;
    // Closed before the row is written, so a repeated end writes nothing.
    binary_open_ = false;
    write_row(binary_, binary_kind_, QStringLiteral("binary"), outcome, error);
}

// The order of the tests decides: a direct file under Auto Serve is reported as "direct file", and
// an editor feed outranks both, but for a send alone.
QString TransferEvents::text_kind(const Open& r, TransferKind kind) const {
    const MainState& s = ctx_.state;
    const bool send = kind == TransferKind::Send;
    if (s.editor_feed && send)
        return QStringLiteral("external-editor feed");
    if (s.direct_file)
        return QStringLiteral("direct file");
    if (s.auto_serve)
        return send ? (r.log ? QStringLiteral("log answer") : QStringLiteral("Auto Serve answer"))
                    : (r.saved ? QStringLiteral("Auto Serve save")
                               : QStringLiteral("Auto Serve request"));
    return send ? QStringLiteral("send") : QStringLiteral("receive");
}

void TransferEvents::write_row(const Open& r, TransferKind kind, const QString& kind_text,
                               TransferOutcome outcome, const QString& error) {
    if (!journal_)
        return;
    const MainState& s = ctx_.state;
    JournalRow row;
    row.started = r.started;
    row.ended = QDateTime::currentDateTimeUtc();
    row.machine = s.current_machine;
    row.direction = kind == TransferKind::Send ? QStringLiteral("Send") : QStringLiteral("Receive");
    row.kind = kind_text;
    row.path = r.path;
    row.bytes = r.bytes;
    // Line ends: LF where the program has them, CR alone otherwise.
    row.lines = r.lf ? r.lf : r.cr;
    // The view points into the hash object, so it is copied before being turned into 64 hex
    // digits.
    row.sha256 = QString::fromLatin1(r.hash.resultView().toByteArray().toHex());
    // A failure is kept as what went wrong.
    row.outcome =
        outcome == TransferOutcome::Failed && !error.isEmpty() ? error : outcome_name(outcome);
    if (!r.initiator.isEmpty())
        row.initiator = r.initiator;
    else
        row.initiator = s.auto_serve ? QStringLiteral("machine") : QStringLiteral("operator");
    row.xoff_holds = r.holds;
    journal_->submit(std::move(row));
}

void TransferEvents::transfer_ended(TransferKind kind, TransferOutcome outcome,
                                    const QString& error) {
    if (!open_[int(kind)])
        return;
    // Closed before the callbacks run, so they may report the end again or begin a new transfer. A
    // new one of this kind overwrites the record that r refers to, so r must not be read after the
    // callbacks.
    open_[int(kind)] = false;
    const Open& r = record_[int(kind)];
    const QString kind_text = text_kind(r, kind);
    write_row(r, kind, kind_text, outcome, error);
    // What the operator's receive brought, or a program whose save failed, stays in the
    // program text until the operator saves it.
    const bool held =
        kind_text == QLatin1String("receive") ||
        (outcome == TransferOutcome::Failed && (kind_text == QLatin1String("Auto Serve save") ||
                                                kind_text == QLatin1String("direct file")));
    // A cancelled or abandoned receive counts too: 1200 bytes of a plain receive that was stopped
    // are still held as unsaved, while an Auto Serve save that finished is not.
    if (kind == TransferKind::Receive && held && r.bytes > 0 &&
        (!r.saved || outcome == TransferOutcome::Failed)) {
        received_unsaved_ = true;
        received_from_ = ctx_.state.current_machine;
    }
    const auto& told = kind == TransferKind::Send ? after_send : after_receive;
    if (told)
        told(outcome);
    if (on_ended)
        on_ended(kind, outcome);
}

void TransferEvents::play(const QString& wave) {
    if (ctx_.profile.UseSounds && !wave.isEmpty())
        sounds_.play(wave);
}

void TransferEvents::start_sending() {
    ctx_.status.note(with_direct(ctx_.state, T("T_SENDING_DATA")));
    play(ctx_.profile.StartSendWave);
    if (started)
        started(true);
}

void TransferEvents::waiting_for_remote_start() {
    MainState& s = ctx_.state;
    // Either branch leaves exactly one of the two wait flags set, so a single signal can release
    // the send.
    if (ctx_.profile.CommHandshake == HS_RTSCTS) {
        // The CTS line starts the send when it comes on.
        s.clear_to_send = false;
        s.wait_for_signal = false;
        s.sending = false;
        s.wait_for_cts = true;
    } else {
        // The machine's XON starts it.
        s.wait_for_cts = false;
        s.sending = false;
        s.wait_for_signal = true;
    }
    ctx_.status.note(with_direct(s, T("T_WAITING_FOR_REMOTE_START")));
    play(ctx_.profile.WaitRemoteWave);
}

void TransferEvents::finished_sending() {
    MainState& s = ctx_.state;
    s.sending = false;
    if (ctx_.profile.SendByLine == 1 && stop_loop_timer)
        stop_loop_timer();
    // A direct-file send reads as finished even when it was stopped.
    QString text;
    if (s.direct_file)
        text = T("T_FINISHED_SENDING") + QStringLiteral(" Direct");
    else
        text = s.stop_request ? T("T_SEND_CANCELLED") : T("T_FINISHED_SENDING");
    ctx_.status.note(text);
    play(ctx_.profile.FinishedSendWave);

    const int mode = ctx_.profile.CommHandshake;
    // Under Auto Serve with RTS/CTS the controls stay busy; the reset below takes over.
    if (!(s.auto_serve && (mode == 4 || mode == 5)))
        ctx_.controls.enable_buttons();
    // A stop request with no direct file gives Cancelled; the same request during a direct-file
    // send gives Finished, matching the status text.
    transfer_ended(TransferKind::Send, s.stop_request && !s.direct_file
                                           ? TransferOutcome::Cancelled
                                           : TransferOutcome::Finished);
    // Comes after transfer_ended, because the reset may change the state from which the row was
    // worded. The action number is stored even when no dispatcher is set.
    if (s.auto_serve) {
        s.auto_serve_action = 3;
        if (dispatch_auto_serve)
            dispatch_auto_serve(3);
    }
}

void TransferEvents::start_receiving(const QString& text) {
    ctx_.status.note(text);
    play(ctx_.profile.StartReceiveWave);
    if (started)
        started(false);
}

void TransferEvents::show_finished_receiving() {
    ctx_.status.note(with_direct(ctx_.state, T("T_FINISHED_RECEIVING")));
    play(ctx_.profile.FinishReceiveWave);
}

// If the end was already reported, the text and sound repeat but no second row is written.
void TransferEvents::finished_receiving() {
    show_finished_receiving();
    transfer_ended(TransferKind::Receive, TransferOutcome::Finished);
}
