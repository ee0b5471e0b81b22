#pragma once

#include "core/remote_settings.h"
#include "core/views.h"
#include "core/window_controls.h"
#include "settings/profile_host.h"
#include "transfer/sound_player.h"

#include <QObject>
#include <QString>
#include <memory>

class LineProgramText;
class Messenger;
class SerialDevice;
class SignalStatusView;
class Station;

// A box nobody can answer: its text goes to the status line and it answers as a box
// closed by its frame (Cancel), so a station without a window never waits for a person.
class StatusLineBox : public MessageBoxView {
public:
    explicit StatusLineBox(StatusView& status) : status_(status) {}
    int run_box(const QString& title, const QString& body, int message_type) override;

private:
    StatusView& status_;
};

// A station without a window: a line store for its program text, its status as signals,
// boxes on the status line (or in `box`, which must answer without waiting for a person),
// the name of its program where the window's file-name box would show it, and the controls
// and profile seams answered by the station itself. Build it on the thread it is to run on
// (StationThread does).
class WindowlessStation : public QObject, protected ProfileHost, protected WindowControls {
    Q_OBJECT
public:
    WindowlessStation(const QString& data_folder, const RemoteSettings& remote,
                      std::unique_ptr<SerialDevice> device,
                      std::unique_ptr<SoundPlayer> sounds = nullptr, MessageBoxView* box = nullptr,
                      QObject* parent = nullptr);
    ~WindowlessStation() override;

    Station& station() { return *station_; }
    LineProgramText& text() { return *text_; }
    SignalStatusView& status() { return *status_; }
    Messenger& messenger() { return *messenger_; }
    // Where the messenger looks whether a remote control is on: changed in place.
    RemoteSettings& remote_settings() { return remote_; }
    // The transfer controls are busy (a transfer under way); as the window's buttons show it.
    bool busy() const { return busy_; }
    // The program's file name as the window's file-name box would show it.
    const QString& file_name() const { return file_name_; }
    void set_file_name(const QString& name) { file_name_ = name; }
    // The Clear/Cancel action: under Auto Serve a reset; else a transfer under way stops
    // and, when nothing was under way (the button said Clear), the program is emptied.
    void clear_cancel_action() override;
    // Empties the program, its file and its name, as the Clear button.
    void clear_program();
    // The controls as after a transfer: idle, Clear rather than Cancel.
    void controls_idle() { enable_buttons(); }

protected:
    // ProfileHost: what a profile load would change on a window; only the status colour,
    // Select Start and the Auto Serve start matter here.
    void show_profile(const MachineProfile&) override {}
    void apply_editor_font(int, bool) override {}
    void apply_file_list_font(int, bool) override {}
    void apply_theme(bool) override {}
    void apply_window_color(bool) override {}
    void set_file_filter(const QString&) override {}
    void rebuild_highlight_table(const MachineProfile&) override {}
    void set_select_start(bool on) override { select_start_ = on; }
    void set_status_color(StatusColor color) override;
    void reload_language(const QString&) override {}
    void start_auto_serve_receive() override;
    // ProfileHost and WindowControls both.
    void stop_button() override;
    // WindowControls.
    void enable_buttons() override;
    void disable_buttons() override;
    void set_clear_button(int button_type) override { clear_is_cancel_ = button_type != 1; }
    bool select_start() const override { return select_start_; }

private:
    RemoteSettings remote_;
    std::unique_ptr<SignalStatusView> status_;
    std::unique_ptr<StatusLineBox> own_box_;
    std::unique_ptr<Messenger> messenger_;
    std::unique_ptr<LineProgramText> text_;
    std::unique_ptr<Station> station_;
    QString file_name_;
    bool busy_ = false;
    bool select_start_ = false;
    bool clear_is_cancel_ = false;
};
