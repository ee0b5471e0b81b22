/*
 * Runs a station with no window: it builds the station with itself as the profile and controls
 * seams, then answers from plain fields what a window's widgets would answer. Program names arrive
 * through the engines' hooks and land in file_name_, while boxes and colours go to the status
 * view. The engines call back into this object, so it has to outlive the station it owns.
 */
#include "station/windowless_station.h"

#include "core/messenger.h"
#include "editing/line_program_text.h"
#include "scripting/script_host.h"
#include "serial/comm_port.h"
#include "serial/serial_device.h"
#include "station/signal_status_view.h"
#include "station/station.h"
#include "transfer/binary_transfer.h"
#include "transfer/receive_engine.h"
#include "transfer/send_engine.h"
#include "transfer/sound_player.h"

#include <QFileInfo>

int StatusLineBox::run_box(const QString& title, const QString& body, int /*message_type*/) {
    // A title "Port" with body "lost" is noted as "Port: lost"; without a title the body stands
    // alone.
    status_.note(title.isEmpty() ? body : title + QStringLiteral(": ") + body);
    return 2;
}

// Members initialise in the header's order, so status_ exists before own_box_, which keeps a
// reference to it. The fallback box is made only when no box is passed in.
WindowlessStation::WindowlessStation(const QString& data_folder, const RemoteSettings& remote,
                                     std::unique_ptr<SerialDevice> device,
                                     std::unique_ptr<SoundPlayer> sounds, MessageBoxView* box,
                                     QObject* parent)
    : QObject(parent), remote_(remote), status_(std::make_unique<SignalStatusView>()),
      own_box_(box ? nullptr : std::make_unique<StatusLineBox>(*status_)),
      messenger_(std::make_unique<Messenger>(remote_, *status_, box ? *box : *own_box_)),
      text_(std::make_unique<LineProgramText>()) {
    station_ = std::make_unique<Station>(
        StationSeams{data_folder, remote_, *status_, *messenger_, *this, *this}, std::move(device));
    station_->attach_text(*text_, std::move(sounds));
    station_->attach_scripts({});
    // The machine's reset command ends in the Clear/Cancel action, as on a window.
    station_->comm().hooks.clear_cancel = [this] { clear_cancel_action(); };
    // The name of the program under way, where a window shows it.
    const auto show_name = [this](const QString& name) { file_name_ = name; };
    station_->receive_engine().hooks.show_file_name = show_name;
    station_->binary_transfer().show_file_name = show_name;
    station_->send_engine().show_direct_file = [this](const QString& path) {
        // Here a path arrives, not a name: "/nc/O100.nc" is kept as "O100.nc".
        file_name_ = QFileInfo(path).fileName();
    };
}

// The station goes first: its engines still report while they stop.
WindowlessStation::~WindowlessStation() {
    // file_name_ is declared after station_ and would otherwise be destroyed first, while the
    // hooks can still write to it.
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
    if (station_->cancel())
        return;
    // Read before the stop: enable_buttons turns Cancel back into Clear, and a flag read after
    // that would empty the program of a transfer that was only cancelled.
    const bool cancel = clear_is_cancel_;
    station_->stop();
    if (!cancel)
        clear_program();
    station_->ready_port();
}

void WindowlessStation::clear_program() {
    station_->state().sending = false;
    text_->clear();
    text_->set_modified(false);
    station_->state().current_file.clear();
    file_name_.clear();
}

void WindowlessStation::enable_buttons() {
    busy_ = false;
    MainState& s = station_->state();
    s.send_pending = false;
    s.editor_feed = false;
    text_->set_active_line(1);
    if (clear_is_cancel_)
        set_clear_button(1);
    status_->note_color(s.auto_serve ? StatusColor::Blue : StatusColor::Red);
}

void WindowlessStation::disable_buttons() {
    busy_ = true;
    // The colour follows Auto Serve alone, as in enable_buttons; only busy() tells the two apart.
    status_->note_color(station_->state().auto_serve ? StatusColor::Blue : StatusColor::Red);
}
