/*
 * Stands in for the program window so the request handler can run without one: the file list reads
 * a real directory, while the other calls mostly read or set plain members. Tests set the public
 * members to arrange a state and read the same members afterwards, such as the counters and the
 * last path loaded, to see what a request did. Nothing here locks, so the handler's steps and the
 * test's own access must not overlap.
 */
#pragma once

#include "remote/folder_entries.h"
#include "remote/remote_host.h"
#include "settings/machine_profile.h"
#include "settings/shortcuts.h"

#include <QDir>
#include <QStringList>

// The program as the remote control sees it, over a real folder on disk: the file list,
// the machine selector and the status line in memory; transfers are recorded, and a
// started send shows what the send engine shows when it waits for the machine.
class MemoryRemoteHost : public RemoteHost {
public:
    // folder_ is declared before root_, so root_ copies the path with its slash already added. It
    // keeps the starting folder as the one program folder while folder_ moves.
    explicit MemoryRemoteHost(const QString& folder) : folder_(with_sep(folder)), root_(folder_) {}

    QString status_text() const override { return status; }
    void note(const QString& text) override { status = text; }
    bool auto_serve() const override { return auto_serve_on; }
    bool sending() const override { return sending_now; }
    QString file_name_box() const override { return file_box; }
    const MachineProfile& profile() const override { return profile_; }
    QStringList machines() const override { return machine_list; }
    QString machine_selector_text() const override {
        return selected < 0 ? QString() : machine_list[selected];
    }
    QString current_machine() const override { return current; }
    void set_current_machine(const QString& name) override { current = name; }
    void select_machine(const QString& name) override {
        // A name that is not in the list gives -1, which leaves the selector text, and so the
        // current machine, empty. The counter rises even then.
        selected = int(machine_list.indexOf(name));
        current = machine_selector_text();
        ++machine_changes;
    }
    QString current_folder() const override { return drives ? QString() : folder_; }
    QList<PageEntry> entries() const override {
        if (drives)
            return mount_points;
        return folder_entries(folder_, file_filter_pattern(filter));
    }
    void set_filter(const QString& mask) override { filter = mask; }
    void show_folder(const QString& folder) override {
        drives = false;
        folder_ = with_sep(folder);
    }
    void up_one_level() override {
        QDir d(folder_);
        // At the top of the file system cdUp() fails and the folder stays. No stop at root_ is
        // made here, so that limit has to come from the handler.
        if (d.cdUp())
            folder_ = with_sep(d.absolutePath());
    }
    QStringList program_folders() const override { return {root_}; }
    QString target_file() const override { return target; }
    void set_target_file(const QString& path) override { target = path; }
    QString saved_files_log() const override {
        return QStringLiteral("%\r\n(SAVED FILES LOG)\r\n");
    }
    void clear_cancel() override { ++clear_cancels; }
    void clear_editor() override { editor_cleared = true; }
    void clear_file_name_box() override { file_box.clear(); }
    void show_file_name(const QString& name) override { file_box = name; }
    void receive_start() override {
        ++receives;
        status = QStringLiteral("Receiving");
    }
    bool load_file(const QString& path) override {
        loaded = path;
        file_box = QDir(path).dirName();
        return true;
    }
    void send_start() override {
        ++sends;
        status = QStringLiteral("Waiting For Remote Start");
    }

    MachineProfile profile_;
    // The list's drives view: no folder, the mount points as its entries.
    bool drives = false;
    QList<PageEntry> mount_points;
    QStringList machine_list;
    int selected = -1;
    QString current;
    QString status;
    QString file_box;
    QString filter;
    QString target;
    QString loaded;
    bool auto_serve_on = false;
    bool sending_now = false;
    bool editor_cleared = false;
    int clear_cancels = 0;
    int machine_changes = 0;
    int sends = 0;
    int receives = 0;

private:
    // Names are appended straight to the result: "/tmp/x" becomes "/tmp/x/", while "/" stays as it
    // is.
    static QString with_sep(const QString& f) { return f.endsWith('/') ? f : f + '/'; }
    QString folder_;
    QString root_;
};
