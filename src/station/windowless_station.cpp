/*
 * Assembles a station that runs without a window. Status, box, messenger and program text are made
 * first, because the station holds references to them. Its requests for controls come back to this
 * object, which passes Stop and Clear/Cancel on to the station.
 */
#include "station/windowless_station.h"

#include "core/messenger.h"
#include "editing/line_program_text.h"
#include "scripting/script_host.h"
#include "serial/comm_port.h"
#include "serial/serial_device.h"
#include "station/signal_status_view.h"
#include "station/station.h"
#include "transfer/sound_player.h"

int StatusLineBox::run_box(const QString& title, const QString& body, int /*message_type*/) {
    status_.note(title.isEmpty() ? body : title + QStringLiteral(": ") + body);
    return 2;
}

WindowlessStation::WindowlessStation(const QString& data_folder, const RemoteSettings& remote,
                                     std::unique_ptr<SerialDevice> device,
                                     std::unique_ptr<SoundPlayer> sounds, QObject* parent)
    : QObject(parent), remote_(remote), status_(std::make_unique<SignalStatusView>()),
      box_(std::make_unique<StatusLineBox>(*status_)),
      messenger_(std::make_unique<Messenger>(remote_, *status_, *box_)),
      text_(std::make_unique<LineProgramText>()) {
    // This object goes in twice, as profile host and as transfer controls; remote_ is the member,
    // so the seam's reference outlives the constructor's argument.
    station_ = std::make_unique<Station>(
        StationSeams{data_folder, remote_, *status_, *messenger_, *this, *this}, std::move(device));
    station_->attach_text(*text_, std::move(sounds));
    // Needs the context made by attach_text; with no services given, a script's cancel ends in
    // stop_button() here.
    station_->attach_scripts({});
    // The machine's reset command ends in the Clear/Cancel action, as on a window.
    station_->comm().hooks.clear_cancel = [this] { clear_cancel_action(); };
}

// The station goes first: its engines still report while they stop.
WindowlessStation::~WindowlessStation() {
    station_.reset();
}

void WindowlessStation::set_status_color(StatusColor color) {
    status_->note_color(color);
}

void WindowlessStation::start_auto_serve_receive() {
    station_->wait_for_command();
}

void WindowlessStation::stop_button() {
    station_->stop();
}

void WindowlessStation::clear_cancel_action() {
    // Under Auto Serve the reset has already been handed to the server; otherwise the transfer is
    // ended as cancelled and a closed port is opened again.
    if (station_->cancel())
        return;
    station_->stop();
    station_->ready_port();
}
