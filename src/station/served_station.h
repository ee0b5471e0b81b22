#pragma once

#include "core/command_line.h"
#include "serial/serial_device.h"
#include "settings/shortcuts.h"
#include "station/windowless_station.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <vector>

// A station that serves its machine on its own, without a window: its start from DNC.ini
// and the command line, and what a window's controls would hold for it (the machine
// selector, the file list's folder and filter), so that the remote page and the automation
// objects find what they find on a window. Build it, start() it and close() it on the
// thread it runs on.
//
// A station for a machine served at all times (`served_machine`) keeps that machine (a
// change to another one is refused), runs Auto Serve whatever its profile says, and leaves
// the command-line file and the last machine to the main station.
class ServedStation : public WindowlessStation {
    Q_OBJECT
public:
    ServedStation(const QString& data_folder, const CommandLine& command_line,
                  MessageBoxView* box = nullptr, std::unique_ptr<SerialDevice> device = nullptr,
                  const QString& served_machine = {}, bool main = true);

    // Reads DNC.ini: the global settings (the remote page's among them), the journal, the
    // language and the machines, and picks the start machine. Runs no script.
    void read_settings();
    // After read_settings: loads the command-line file, loads the machine's profile (Auto
    // Serve starts when it is on, with its scripts) and opens the port.
    void start();
    // What closing the program does for the station: the transfer stops, the port is
    // emptied, and the machine in use is written as the last machine.
    void close();

    // A window takes this machine over: when no transfer is under way, Auto Serve stops
    // listening, the port closes and the station waits (true); in the middle of one nothing
    // changes (false), and the window asks again when it has ended.
    bool hand_over_port();
    // The window has moved on: the station reads its profile again (the window may have
    // changed it), opens its port and serves as at start.
    void take_port_back();
    bool handed_over() const { return handed_over_; }
    // The same, for any thread (the remote server sends this machine's requests to the
    // window meanwhile).
    const std::atomic<bool>& window_has_port() const { return window_has_port_; }
    // Instead of start(), for the machine a window already has: the station is ready but
    // leaves the port to the window until take_port_back().
    void start_handed_over();
    // A send open or waiting for the machine's start, or a receive that has taken bytes.
    bool in_transfer() const;

    const QString& data_folder() const { return data_folder_; }
    // The machine this station serves at all times; empty for the start machine's station.
    const QString& served_machine() const { return served_machine_; }
    const CommandLine& command_line() const { return command_line_; }

    // The machine selector: its entries, the one shown (empty: none), and a change to
    // another entry, which loads its profile and opens its port. select_machine() selects
    // `name`, or no entry when there is none such (false), and runs the change.
    const QStringList& machines() const { return machines_; }
    QString machine_text() const;
    void set_machine_entries(const QStringList& names);
    bool select_machine(const QString& name);
    void machine_change();

    // The file list: the folder shown (with a trailing separator), its filter as typed,
    // and the directory shortcuts.
    const QString& shown_folder() const { return shown_folder_; }
    // Shows `folder`; a folder that is not there is said on the status line and the list
    // stays where it was.
    bool show_folder(const QString& folder);
    const QString& filter() const { return filter_; }
    void set_filter(const QString& typed) { filter_ = typed; }
    const std::vector<DirectoryShortcut>& shortcuts() const { return shortcuts_; }

    // Loads a program file into the station's text: it becomes the current file. False,
    // with the reason, when it cannot be read; the text is then as it was.
    bool load_file(const QString& path, QString* error);
    // Writes the text to `path`; the current file stays as it was.
    bool save_text(const QString& path, QString* error);

protected:
    void set_file_filter(const QString& filter) override { filter_ = filter; }

private:
    QString data_folder_;
    CommandLine command_line_;
    QString served_machine_;
    bool main_ = true;
    QStringList machines_;
    int machine_index_ = -1;
    QString shown_folder_;
    QString filter_;
    std::vector<DirectoryShortcut> shortcuts_;
    bool missing_command_line_file_ = false;
    bool handed_over_ = false;
    std::atomic<bool> window_has_port_{false};
    void serve_at_all_times();
};
