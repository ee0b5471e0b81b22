#include "transfer/transfer_events.h"

#include "core/main_state.h"
#include "core/views.h"
#include "core/window_controls.h"
#include "i18n/text_table.h"
#include "settings/machine_profile.h"
#include "transfer/sound_player.h"
#include "transfer/transfer_context.h"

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
    return {};
}

TransferEvents::TransferEvents(TransferContext& ctx, SoundPlayer& sounds)
    : ctx_(ctx), sounds_(sounds) {}

void TransferEvents::transfer_began(TransferKind kind) {
    const TransferKind other =
        kind == TransferKind::Send ? TransferKind::Receive : TransferKind::Send;
    transfer_ended(other, TransferOutcome::Abandoned);
    open_[int(kind)] = true;
}

void TransferEvents::transfer_ended(TransferKind kind, TransferOutcome outcome) {
    if (!open_[int(kind)])
        return;
    open_[int(kind)] = false;
    const auto& told = kind == TransferKind::Send ? after_send : after_receive;
    if (told)
        told(outcome);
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
    transfer_ended(TransferKind::Send, s.stop_request && !s.direct_file
                                           ? TransferOutcome::Cancelled
                                           : TransferOutcome::Finished);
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

void TransferEvents::finished_receiving() {
    ctx_.status.note(with_direct(ctx_.state, T("T_FINISHED_RECEIVING")));
    play(ctx_.profile.FinishReceiveWave);
    transfer_ended(TransferKind::Receive, TransferOutcome::Finished);
}
