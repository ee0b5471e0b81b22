#include "transfer/auto_serve_recovery.h"

#include "core/main_state.h"
#include "core/views.h"
#include "serial/comm_port.h"
#include "transfer/transfer_context.h"

AutoServeRecovery::AutoServeRecovery(TransferContext& ctx, QObject* parent)
    : QObject(parent), ctx_(ctx) {
    timer_.setSingleShot(true);
    timer_.setInterval(retry_ms);
    connect(&timer_, &QTimer::timeout, this, &AutoServeRecovery::attempt);
    connect(&ctx_.comm.device(), &SerialDevice::device_lost, this, &AutoServeRecovery::on_lost);
}

AutoServeRecovery::~AutoServeRecovery() {
    ctx_.comm.set_open_errors_quiet(false);
}

QString AutoServeRecovery::waiting_text() const {
    const QString& reason = reason_;
    QString text = QStringLiteral("Serial port lost: ") + ctx_.comm.port_name("Comm ");
    if (!reason.isEmpty())
        text += QStringLiteral(" (") + reason + QLatin1Char(')');
    return text + QStringLiteral(". Auto Serve waits for it to come back");
}

void AutoServeRecovery::on_lost() {
    if (ctx_.state.auto_serve && !(closing && closing()))
        watch();
}

void AutoServeRecovery::watch() {
    if (!ctx_.state.auto_serve || ctx_.comm.device().is_open())
        return;
    if (!active()) {
        attempts_ = 0;
        // Why the port went: the tries' own reasons (the node is gone) would only blur it.
        reason_ = ctx_.comm.device().error_text();
    }
    // A receive or send start meanwhile (Stop, a pending finish) would otherwise show a
    // box for the device that everybody knows is gone.
    ctx_.comm.set_open_errors_quiet(true);
    ctx_.status.note(waiting_text());
    if (!trying_ && !timer_.isActive())
        timer_.start();
}

void AutoServeRecovery::stop() {
    timer_.stop();
    ctx_.comm.set_open_errors_quiet(false);
}

void AutoServeRecovery::attempt() {
    if (!ctx_.state.auto_serve || (closing && closing())) {
        stop();
        return;
    }
    CommPort& comm = ctx_.comm;
    // Opened meanwhile by another way (the operator's Receive): that start has armed it.
    if (comm.device().is_open()) {
        stop();
        return;
    }
    ++attempts_;
    // Opening a device server on the network may wait in an event loop: no second try
    // starts meanwhile.
    trying_ = true;
    const bool open = comm.open_quietly();
    trying_ = false;
    if (!ctx_.state.auto_serve || (closing && closing())) {
        stop();
        return;
    }
    if (!open) {
        // The send or receive that the loss cut short may have had the last word on the
        // status line: the first failed try says again what the server waits for.
        if (attempts_ == 1)
            ctx_.status.note(waiting_text());
        timer_.start();
        return;
    }
    stop();
    if (rearm)
        rearm();
}
