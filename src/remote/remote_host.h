#pragma once

#include "remote/station_board.h"
#include "remote/web_page.h"

#include <QList>
#include <QString>
#include <QStringList>

struct MachineProfile;

// What the remote control reads and does on the program, called on the main thread only.
// The main window implements it over its controls and engines.
class RemoteHost {
public:
    virtual ~RemoteHost() = default;

    // The page's view of the window.
    virtual QString status_text() const = 0;
    virtual void note(const QString& text) = 0;
    virtual bool auto_serve() const = 0;
    virtual bool sending() const = 0;
    virtual QString file_name_box() const = 0;
    virtual const MachineProfile& profile() const = 0;

    // The machine selector and the current machine name.
    virtual QStringList machines() const = 0;
    virtual QString machine_selector_text() const = 0;
    virtual QString current_machine() const = 0;
    virtual void set_current_machine(const QString& name) = 0;
    // Selects the entry equal to `name` (none when there is none) and runs the machine
    // change.
    virtual void select_machine(const QString& name) = 0;

    // The file list.
    virtual QString current_folder() const = 0; // with a trailing separator
    virtual QList<PageEntry> entries() const = 0;
    virtual void set_filter(const QString& mask) = 0;
    virtual void show_folder(const QString& folder) = 0;
    virtual void up_one_level() = 0;
    // The folders a remote client may reach: the file list's start and the machine's
    // read and save folders, the directory shortcuts, and every folder below them.
    virtual QStringList program_folders() const = 0;

    // Transfers.
    virtual QString target_file() const = 0;
    virtual void set_target_file(const QString& path) = 0;
    virtual QString saved_files_log() const = 0;
    virtual void clear_cancel() = 0; // the Clear/Cancel action
    virtual void clear_editor() = 0;
    virtual void clear_file_name_box() = 0;
    virtual void show_file_name(const QString& name) = 0;
    // Who starts the next transfer, for the journal ("remote page 192.168.1.20").
    virtual void set_initiator(const QString& who) { (void)who; }
    virtual void receive_start() = 0;
    virtual bool load_file(const QString& path) = 0; // into the editor
    virtual void send_start() = 0;

    // What the dashboard and the API show of the station. The default fills in what the
    // members above tell; a host that knows more (its port, a send's progress) adds it.
    virtual void describe(StationSnapshot& s) const;
    // Whether the station is on the dashboard and in the API's list now: a station that
    // has lent its machine to a window is not (the window's station shows that machine).
    virtual bool listed() const { return true; }
};
