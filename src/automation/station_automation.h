#pragma once

#include "automation/automation_host.h"

#include <QMetaObject>

#include <functional>

class ServedStation;

// What the automation objects act on when there is no window: a station of its own. It
// answers as the window does, less what only a screen has (the window's handle is 0, the
// clipboard is not touched). Build it on the station's thread; the automation objects that
// call it live there too.
class StationAutomation : public AutomationHost {
public:
    explicit StationAutomation(ServedStation& station) : s_(station) {}
    ~StationAutomation() override;
    StationAutomation(const StationAutomation&) = delete;
    StationAutomation& operator=(const StationAutomation&) = delete;

    // Empties the automation's queue of lines to send (an Abort); set once the automation
    // server exists.
    std::function<void()> clear_line_queue;
    // Closes the program, after the reply has gone out.
    std::function<void()> close_program;
    // The object paths of the served machines' stations, for the Stations property.
    QStringList station_paths;

    MainState& state() override;
    MachineProfile& profile() override;
    ProgramText& text() override;
    QString load_file(const QString& path) override;
    QString save_file(const QString& path) override;
    void send() override;
    void receive() override;
    void save() override;
    void abort() override;
    bool renumber() override;
    void clear() override;
    void close() override;
    int send_line(const QByteArray& line) override;
    QString status_text() const override;
    void note(const QString& text) override;
    void watch_status(std::function<void(const QString& text)> changed) override;
    QStringList machine_entries() const override;
    void set_machine_entries(const QStringList& names) override;
    QString machine_text() const override;
    bool select_machine(const QString& name) override;
    void set_current_file(const QString& path) override;
    qint64 window_handle() override { return 0; }
    void restore_window() override {}
    QString clear_and_load(const QString& path) override;
    QString data_folder() const override;
    QStringList stations() const override { return station_paths; }

private:
    ServedStation& s_;
    QMetaObject::Connection status_watch_;
};
