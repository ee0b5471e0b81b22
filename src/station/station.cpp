#include "station/station.h"

#include "core/program_launcher.h"
#include "core/window_controls.h"
#include "scripting/script_host.h"
#include "serial/comm_port.h"
#include "serial/switching_serial_device.h"
#include "settings/profile_store.h"
#include "transfer/auto_serve.h"
#include "transfer/binary_transfer.h"
#include "transfer/module_sound_player.h"
#include "transfer/receive_engine.h"
#include "transfer/receive_state.h"
#include "transfer/send_engine.h"
#include "transfer/transfer_context.h"
#include "transfer/transfer_events.h"

#include <algorithm>

Station::Station(const StationSeams& seams, std::unique_ptr<SerialDevice> device, QObject* parent)
    : QObject(parent), seams_(seams),
      profiles_(std::make_unique<ProfileStore>(seams_.data_folder, state_, seams_.messenger,
                                               seams_.remote, seams_.profile_host)) {
    if (!device)
        device = std::make_unique<SwitchingSerialDevice>();
    comm_ = std::make_unique<CommPort>(std::move(device), state_, profiles_->profile(),
                                       seams_.status, seams_.messenger);
}

// The engines go in the reverse order of their making (binary, Auto Serve, receive, send,
// events), each before what it refers to, then the port and the profile.
Station::~Station() = default;

MachineProfile& Station::profile() {
    return profiles_->profile();
}

AutoServeRecovery& Station::recovery() {
    return serve_->recovery();
}

void Station::attach_text(ProgramText& text, std::unique_ptr<SoundPlayer> sounds) {
    Q_ASSERT(!ctx_);
    ctx_ = std::make_unique<TransferContext>(TransferContext{state_, profiles_->profile(), *comm_,
                                                             text, seams_.status, seams_.messenger,
                                                             seams_.controls, seams_.data_folder});
    sounds_ = sounds ? std::move(sounds) : std::make_unique<ModuleSoundPlayer>();
    events_ = std::make_unique<TransferEvents>(*ctx_, *sounds_);
    send_ = std::make_unique<SendEngine>(*ctx_, *events_);
    receive_ = std::make_unique<ReceiveEngine>(*ctx_, *events_, seams_.remote);
    serve_ = std::make_unique<AutoServe>(*ctx_, *events_, *receive_, seams_.remote);
    binary_ = std::make_unique<BinaryTransfer>(*ctx_, *events_);
    wire_engines();
}

// Every hook by which one engine reaches another is set here, once.
void Station::wire_engines() {
    // A send started while a receive ran takes the line over: the receive side forgets its
    // file, and a reset or a new request during a send abandons it.
    send_->reset_receive_side = [this] { receive_->note_send_start(); };
    receive_->hooks.abandon_send = [this] { send_->abandon_running_send(); };
    // The machine's XON and XOFF, read by the receive side, hold and release the send.
    receive_->hooks.on_xon = [this] { send_->flow().on_xon(); };
    receive_->hooks.on_xoff = [this] { send_->flow().on_xoff(); };
    // A transfer the loss of the port cuts off has ended, and its journal row says why.
    connect(&comm_->device(), &SerialDevice::device_lost, this, [this] {
        QString why = QStringLiteral("Serial port lost: ") + comm_->port_name("Comm ");
        const QString reason = comm_->device().error_text();
        if (!reason.isEmpty())
            why += QStringLiteral(" (") + reason + QLatin1Char(')');
        events_->port_lost(why);
    });
    // Received bytes belong to a running binary transfer, not to the text receive.
    receive_->hooks.binary_transfer_running = [this] { return binary_->binary_transfer(); };
    // An Auto Serve answer is sent like the operator's Send; a window that shows the
    // active line while it sends replaces this with its own Send button.
    serve_->send_start = [this] { send_->SendButtonClick(); };
    // Whoever watches the station hears of every transfer's start and end.
    events_->on_began = [this](TransferKind kind) {
        Q_EMIT transfer_began(kind == TransferKind::Send);
    };
    events_->on_ended = [this](TransferKind kind, TransferOutcome outcome) {
        Q_EMIT transfer_ended(kind == TransferKind::Send, outcome_name(outcome));
    };
    // Told at every crossing (a burst, a line): a clock read, and a signal four times a
    // second at most.
    events_->on_moved = [this](TransferKind kind) {
        if (since_moved_.isValid() && since_moved_.elapsed() < kMovedMs)
            return;
        since_moved_.start();
        Q_EMIT transfer_moved(kind == TransferKind::Send);
    };
}

ScriptHost& Station::attach_scripts(ScriptServices s) {
    Q_ASSERT(ctx_ && !scripts_);
    if (!s.punch)
        s.punch = [this] { send_->script_punch(); };
    if (!s.send_line_by_char)
        s.send_line_by_char = [this](const QByteArray& line) {
            if (!state_.sending)
                send_->begin_external_send();
            return send_->punch_line_chars(line);
        };
    if (!s.punch_leader)
        s.punch_leader = [this](int inches) { send_->punch_leader_proc(inches); };
    if (!s.punch_readable)
        s.punch_readable = [this](const QByteArray& text) { send_->punch_man_readable(text); };
    if (!s.cancel)
        s.cancel = [this] { seams_.controls.stop_button(); };
    if (!s.set_target_file)
        s.set_target_file = [this](const QString& path) {
            ReceiveState& rs = receive_->state();
            rs.target_file_name = path;
            if (!path.isEmpty() && state_.auto_serve)
                rs.autosave_pending = true;
        };
    if (!s.start_program)
        s.start_program = &varnel::execute_file;
    if (!s.globals_changed)
        s.globals_changed = [this] {
            // Global9 = 999 makes a by-character send start at the caret.
            const double g = scripts_->engine().global(QStringLiteral("Global9")).number();
            send_->Global9 = int(std::clamp(g, -1e9, 1e9));
        };
    scripts_ = std::make_unique<ScriptHost>(*ctx_, std::move(s));
    ScriptHost& host = *scripts_;
    send_->run_send_hooks = [this, &host] {
        if (!host.start_of_send())
            state_.stop_request = true;
    };
    send_->output_line_hook = [&host](const QByteArray& line) {
        return host.output_line(line, false);
    };
    receive_->hooks.start_of_receive_scripts = [&host] { host.start_of_receive(); };
    receive_->hooks.input_line = [&host](const QString& line) { return host.input_line(line); };
    receive_->hooks.end_of_receive_script = [&host] { host.end_of_receive(); };
    return host;
}

void Station::send() {
    send_->SendButtonClick();
}

void Station::receive() {
    receive_->ReceiveButtonClick();
}

void Station::send_file(const QString& path) {
    send_->send_text(path);
}

void Station::receive_file(const QString& path) {
    receive_->receive_text(path);
}

void Station::wait_for_command() {
    serve_->wait_for_command();
}

void Station::stop() {
    events_->transfer_ended(TransferKind::Send, TransferOutcome::Cancelled);
    events_->transfer_ended(TransferKind::Receive, TransferOutcome::Cancelled);
    state_.sending = false;
    state_.stop_request = true;
    if (state_.direct_file) {
        send_->close_direct_file();
        receive_->close_direct_file();
        state_.direct_file = false;
    }
    if (state_.auto_serve) {
        serve_->wait_for_command();
        return;
    }
    state_.stop_mark = true;
    comm_->comm_ready();
    seams_.controls.enable_buttons();
}

bool Station::cancel() {
    receive_->stop_timers(/*silence_only=*/true);
    state_.sending = false;
    state_.stop_request = true;
    if (state_.auto_serve) {
        serve_->reset();
        return true;
    }
    receive_->stop_timers(/*silence_only=*/false);
    return false;
}

void Station::ready_port() {
    if (!comm_->device().is_open())
        comm_->comm_open();
    comm_->comm_ready();
}
