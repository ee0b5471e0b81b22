#pragma once

#include "core/views.h"

#include <QString>

struct MachineProfile;

// What loading or saving a profile changes on the screen and in the transfer state. The
// main window and the configuration dialog implement it; tests record the calls.
class ProfileHost {
public:
    virtual ~ProfileHost() = default;

    // The configuration's fields show the live profile (after a load, a save, or a change
    // of the Auto Serve switch).
    virtual void show_profile(const MachineProfile& profile) = 0;
    virtual void apply_editor_font(int size, bool bold) = 0;
    virtual void apply_file_list_font(int size, bool bold) = 0;
    virtual void apply_theme(bool carbon) = 0;
    // The configuration pages take the system window colour instead of their own.
    virtual void apply_window_color(bool system_color) = 0;
    // "*" + extension, or empty to show every file.
    virtual void set_file_filter(const QString& filter) = 0;
    virtual void rebuild_highlight_table(const MachineProfile& profile) = 0;
    // The tick of the "Select Start" menu item.
    virtual void set_select_start(bool on) = 0;
    virtual void set_status_color(StatusColor color) = 0;
    // Load the language and retranslate the windows.
    virtual void reload_language(const QString& language) = 0;
    // Wait for server commands (the receive start under Auto Serve).
    virtual void start_auto_serve_receive() = 0;
    virtual void stop_button() = 0;
    // The Clear/Cancel button's action (under Auto Serve: the Auto Serve reset).
    virtual void clear_cancel_action() = 0;
};
