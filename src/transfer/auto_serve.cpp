#include "transfer/auto_serve.h"

#include "core/main_state.h"
#include "core/messenger.h"
#include "core/remote_settings.h"
#include "core/views.h"
#include "editing/program_file.h"
#include "editing/program_text.h"
#include "i18n/text_table.h"
#include "serial/comm_port.h"
#include "settings/auto_serve_switch.h"
#include "settings/machine_profile.h"
#include "transfer/auto_serve_names.h"
#include "transfer/auto_serve_recovery.h"
#include "transfer/auto_serve_requests.h"
#include "transfer/receive_engine.h"
#include "transfer/transfer_context.h"
#include "transfer/transfer_events.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

AutoServe::AutoServe(TransferContext& ctx, TransferEvents& events, ReceiveEngine& receive,
                     const RemoteSettings& remote)
    : ctx_(ctx), events_(events), receive_(receive), remote_(remote),
      recovery_(std::make_unique<AutoServeRecovery>(ctx)) {
    recovery_->rearm = [this] { rearm_after_loss(); };
    recovery_->closing = [this] { return receive_.state().closing; };
    ReceiveHooks& h = receive_.hooks;
    h.auto_serve_finish = [this] { auto_serve_finish(); };
    h.live_reset = [this] { live_reset(); };
    h.dispatch = [this] { set_receive_or_send(); };
    h.log_saved_file = [this](const QString& path) { log_saved_file(path); };
    events_.dispatch_auto_serve = [this](int action) {
        if (action == SERVE_RESET)
            reset_after_send();
        else
            dispatch(action);
    };
    // The send's XON scan saw the reset command: the window's Clear/Cancel, which the port
    // calls next, performs the reset itself.
    ctx_.comm.hooks.reset_command = [this] {
        receive_.state().autosave_pending = false;
        if (ctx_.state.auto_serve)
            ctx_.state.auto_serve_action = SERVE_RESET;
    };
}

AutoServe::~AutoServe() {
    ReceiveHooks& h = receive_.hooks;
    h.auto_serve_finish = nullptr;
    h.live_reset = nullptr;
    h.dispatch = nullptr;
    h.log_saved_file = nullptr;
    events_.dispatch_auto_serve = nullptr;
    ctx_.comm.hooks.reset_command = nullptr;
}

QString AutoServe::log_path() const {
    return in_folder(ctx_.data_folder, QStringLiteral("log.nc"));
}

QString AutoServe::not_found_path() const {
    return in_folder(ctx_.data_folder, QStringLiteral("notfound.nc"));
}

void AutoServe::set_auto_serve(bool on) {
    switch_auto_serve(on, remote_.use_internet_server, ctx_.state, ctx_.profile, ctx_.messenger);
    if (!ctx_.state.auto_serve)
        recovery_->stop();
    if (profile_changed)
        profile_changed();
}

// ---- the dispatcher ----------------------------------------------------------------

void AutoServe::dispatch(int action) {
    drain_.cancel();
    // A window that is closing serves no more: a send cancelled by the closing must not
    // open a new receive.
    if (receive_.state().closing)
        return;
    ctx_.state.auto_serve_action = action;
    set_receive_or_send();
}

void AutoServe::reset_after_send() {
    ctx_.state.auto_serve_action = SERVE_RESET;
    if (receive_.state().closing)
        return;
    SerialDevice& device = ctx_.comm.device();
    if (!device.is_open()) {
        dispatch(SERVE_RESET);
        return;
    }
    // The send's writes keep at most a character or two ahead of the wire: ten character
    // times are plenty when the port does not say that its queue is empty.
    const int baud = std::max(device.baud_rate(), 1);
    const int max_ms = 20 + (10 * device.bits_per_character() * 1000 + baud - 1) / baud;
    drain_.start(device, max_ms, [this] { dispatch(SERVE_RESET); });
}

void AutoServe::set_receive_or_send() {
    MainState& st = ctx_.state;
    if (!st.auto_serve)
        return;
    const QString target_name = QFileInfo(receive_.state().target_file_name).fileName();
    const QString answer_name =
        answer_file_.isEmpty() ? target_name : QFileInfo(answer_file_).fileName();
    switch (st.auto_serve_action) {
    case SERVE_WAIT:
        show_file_name(QString());
        receive_.ReceiveButtonClick();
        ctx_.status.note(T("T_WAITING_FOR_SERVER_COMMAND"));
        break;
    case SERVE_SEND:
        show_file_name(answer_name);
        if (send_start)
            send_start();
        break;
    case SERVE_RECEIVE:
        receive_.ReceiveButtonClick();
        show_file_name(target_name); // after the receive start, which clears the box
        break;
    case SERVE_RESET:
        show_file_name(QString());
        ctx_.comm.device().reset_device();
        receive_.ReceiveButtonClick();
        ctx_.status.note(T("T_WAITING_FOR_SERVER_COMMAND"));
        ctx_.text.clear();
        ctx_.text.set_modified(false);
        break;
    default:
        break;
    }
    // The port did not open (the device is gone): the server waits for it to come back
    // rather than behind a status that reads as if it listened.
    if (st.auto_serve && !ctx_.comm.device().is_open())
        recovery_->watch();
}

// The lost port is open again. What the loss cut short is over (an answer half sent, a
// transmission half received, a send waiting for the machine's start): the machine asks
// again, and the server waits for that request. Received text that could not be saved and
// waits for the operator is not cut short: it stays, and so does the hold.
void AutoServe::rearm_after_loss() {
    MainState& st = ctx_.state;
    st.sending = false;
    st.send_pending = false;
    st.wait_for_signal = false;
    receive_.stop_timers(/*silence_only=*/false);
    const QString held = receive_.state().held_for_operator;
    if (!held.isEmpty()) {
        ctx_.status.note(held);
        return;
    }
    // A program cut off half-way was never complete and the machine sends it again; the
    // editor is cleared for that, but what arrived is kept in a file, not lost without trace.
    // The notice comes before the waiting text, which clients read as the server's state.
    const QString partial = receive_.keep_partial_program();
    if (!partial.isEmpty())
        ctx_.status.note(QStringLiteral("Port lost during a receive; what arrived is kept in ") +
                         partial);
    ctx_.text.clear();
    ctx_.text.set_modified(false);
    wait_for_command();
}

// ---- the finish of a transmission --------------------------------------------------

void AutoServe::auto_serve_finish() {
    MainState& st = ctx_.state;
    ReceiveState& rs = receive_.state();
    const int action = get_receive_or_send();
    st.auto_serve_action = action;
    // The reception is over. A program to save ends with its save, below; anything else
    // ends here, before what it asks for starts.
    const bool request = action == SERVE_RESET || action == SERVE_SEND || action == SERVE_RECEIVE;
    if (request)
        events_.received_request();
    if (request || !rs.autosave_pending)
        events_.transfer_ended(TransferKind::Receive, TransferOutcome::Finished);

    switch (action) {
    case SERVE_RESET:
        ctx_.text.clear();
        set_receive_or_send();
        return;
    case SERVE_SEND:
        ctx_.text.clear();
        if (refused_.isEmpty()) {
            get_file(answer_file_);
            events_.next_send_is_log = answer_is_log_;
        } else
            send_not_found(refused_);
        if (on_get_file)
            on_get_file();
        set_receive_or_send();
        if (!refused_.isEmpty())
            ctx_.status.note(refused_name_text(refused_));
        return;
    case SERVE_RECEIVE:
        ctx_.text.clear();
        // A save under a refused name is not prepared; the server waits again.
        if (!refused_.isEmpty()) {
            dispatch(SERVE_WAIT);
            ctx_.status.note(refused_name_text(refused_));
            return;
        }
        rs.autosave_pending = true;
        events_.next_receive_path = rs.target_file_name;
        set_receive_or_send();
        return;
    default:
        break;
    }

    if (rs.autosave_pending) {
        st.auto_serve_action = SERVE_RESET;
        // A failed save leaves the text in the editor and the save pending, and the server
        // stops here until the operator has seen to it (Clear/Cancel resets).
        events_.saving_received(rs.target_file_name);
        if (!receive_.save_received(rs.target_file_name)) {
            events_.transfer_ended(TransferKind::Receive, TransferOutcome::Failed,
                                   rs.held_for_operator);
            return;
        }
        rs.autosave_pending = false;
        events_.program_saved(rs.target_file_name);
        events_.transfer_ended(TransferKind::Receive, TransferOutcome::Finished);
        log_saved_file(rs.target_file_name);
        set_receive_or_send();
        return;
    }
    // A transmission without a request: nothing to keep.
    ctx_.text.clear();
    set_receive_or_send();
}

int AutoServe::get_receive_or_send() {
    const ServeRequest request = recognise_request(ctx_.text, ctx_.profile, ctx_.data_folder);
    ReceiveState& rs = receive_.state();
    refused_ = request.refused;
    answer_file_.clear();
    answer_is_log_ = request.log;
    if (!refused_.isEmpty())
        return request.action;
    if (request.action == SERVE_SEND) {
        answer_file_ = request.target;
        // A save still pending keeps its name: otherwise it would go to the file just
        // sent and overwrite that program.
        if (!rs.autosave_pending)
            rs.target_file_name = request.target;
    } else if (request.action == SERVE_RECEIVE) {
        rs.target_file_name = request.target;
        show_file_name(QFileInfo(request.target).fileName());
    }
    return request.action;
}

void AutoServe::live_reset() {
    receive_.state().autosave_pending = false;
    // The machine called the transmission off: what came of it is dropped without asking
    // to save it, which would hold up a server that nobody may be watching.
    ctx_.text.clear();
    ctx_.text.set_modified(false);
    dispatch(SERVE_RESET);
}

void AutoServe::reset() {
    dispatch(SERVE_RESET);
}

void AutoServe::wait_for_command() {
    receive_.state().autosave_pending = false;
    dispatch(SERVE_WAIT);
}

// ---- answers -----------------------------------------------------------------------

void AutoServe::get_file(const QString& file_name) {
    const QString path = find_any_case(file_name);
    if (QFileInfo(path).isFile()) {
        QString error;
        if (auto loaded = load_program_file(path, &error)) {
            ctx_.text.set_text(loaded->text());
            ctx_.text.set_modified(false);
            // The answer's journal row names the file the machine asked for.
            events_.next_send_path = path;
            return;
        }
        ctx_.status.note(error);
    }
    send_not_found(file_name);
}

void AutoServe::send_not_found(const QString& name) {
    const QString number = ctx_.profile.LogProgNumber;
    const QStringList program{QStringLiteral("%"),
                              number,
                              QLatin1Char('(') + name + QLatin1Char(')'),
                              QStringLiteral("(FILE NOT FOUND)"),
                              QStringLiteral("M30"),
                              QStringLiteral("%")};
    const QString text = program.join(QLatin1Char('\n'));
    // The answer goes from memory, so that the machine hears about the file it asked for
    // even when notfound.nc cannot be written; the file keeps the last one for the operator.
    ctx_.text.set_text(text);
    ctx_.text.set_modified(false);
    ProgramFileFormat format;
    format.latin1 = true;
    QString error;
    if (!save_program_file(not_found_path(), text, format, &error))
        ctx_.status.note(QStringLiteral("Cannot write ") + not_found_path() + QStringLiteral(": ") +
                         error);
}

void AutoServe::log_saved_file(const QString& path) {
    QString error;
    if (!log_.add(path, ctx_.profile.LogProgNumber, ctx_.profile.MaxLog, log_path(), &error))
        ctx_.status.note(QStringLiteral("Cannot write ") + log_path() + QStringLiteral(": ") +
                         error);
}

void AutoServe::show_file_name(const QString& name) {
    if (receive_.hooks.show_file_name)
        receive_.hooks.show_file_name(name);
}
