#include "station/station.h"

#include "core/window_controls.h"
#include "serial/comm_port.h"
#include "serial/switching_serial_device.h"
#include "settings/profile_store.h"
#include "transfer/auto_serve.h"
#include "transfer/binary_transfer.h"
#include "transfer/qt_sound_player.h"
#include "transfer/receive_engine.h"
#include "transfer/send_engine.h"
#include "transfer/transfer_context.h"
#include "transfer/transfer_events.h"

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
    sounds_ = sounds ? std::move(sounds) : std::make_unique<QtSoundPlayer>();
    events_ = std::make_unique<TransferEvents>(*ctx_, *sounds_);
    send_ = std::make_unique<SendEngine>(*ctx_, *events_);
    receive_ = std::make_unique<ReceiveEngine>(*ctx_, *events_, seams_.remote);
    serve_ = std::make_unique<AutoServe>(*ctx_, *events_, *receive_, seams_.remote);
    binary_ = std::make_unique<BinaryTransfer>(*ctx_);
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
    // Received bytes belong to a running binary transfer, not to the text receive.
    receive_->hooks.binary_transfer_running = [this] { return binary_->binary_transfer(); };
    // An Auto Serve answer is sent like the operator's Send; a window that shows the
    // active line while it sends replaces this with its own Send button.
    serve_->send_start = [this] { send_->SendButtonClick(); };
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
