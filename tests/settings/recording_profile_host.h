/*
 * Stands in for the windows while a profile is loaded or saved: each call is added to one list as
 * a short text, so a test can compare both which calls came and their order. Nothing is displayed.
 */
#pragma once

#include "settings/machine_profile.h"
#include "settings/profile_host.h"

#include <QStringList>

// Records what a load or save asked of the windows, one line per call.
class RecordingProfileHost : public ProfileHost {
public:
    void show_profile(const MachineProfile& p) override {
        // A copy, so the test can look at the profile as it was when shown, even if the caller
        // changes its own later.
        shown = p;
        calls << "show_profile";
    }
    void apply_editor_font(int size, bool bold) override {
        // A flag is written as 0 or 1: size 12 in bold gives "editor_font 12 1".
        calls << QString("editor_font %1 %2").arg(size).arg(bold);
    }
    void apply_file_list_font(int size, bool bold) override {
        calls << QString("file_font %1 %2").arg(size).arg(bold);
    }
    void apply_theme(bool carbon) override { calls << QString("theme %1").arg(carbon); }
    void apply_window_color(bool system) override {
        calls << QString("window_color %1").arg(system);
    }
    void set_file_filter(const QString& filter) override { calls << "filter " + filter; }
    void rebuild_highlight_table(const MachineProfile&) override { calls << "highlight"; }
    void set_select_start(bool on) override { calls << QString("select_start %1").arg(on); }
    void set_status_color(StatusColor c) override {
        calls << (c == StatusColor::Blue ? "status blue" : "status red");
    }
    void reload_language(const QString& language) override { calls << "language " + language; }
    void start_auto_serve_receive() override { calls << "auto_serve_receive"; }
    void stop_button() override { calls << "stop_button"; }
    void clear_cancel_action() override { calls << "clear_cancel"; }

    QStringList calls;
    MachineProfile shown;
};
