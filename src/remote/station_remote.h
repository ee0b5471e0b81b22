#pragma once

#include "remote/remote_handler.h"
#include "remote/remote_host.h"
#include "remote/remote_server.h"

class ServedStation;

// The remote control of a station without a window: the station as the request handler
// sees it, the handler with its polling timer, and the HTTP server. Build it on the
// station's thread: every request step runs there.
class StationRemote : public RemoteHost {
public:
    explicit StationRemote(ServedStation& station);
    ~StationRemote() override;

    RemoteHandler& handler() { return handler_; }
    RemoteServer& server() { return server_; }

    QString status_text() const override;
    bool listed() const override;
    void note(const QString& text) override;
    bool auto_serve() const override;
    bool sending() const override;
    QString file_name_box() const override;
    const MachineProfile& profile() const override;
    QStringList machines() const override;
    QString machine_selector_text() const override;
    QString current_machine() const override;
    void set_current_machine(const QString& name) override;
    void select_machine(const QString& name) override;
    QString current_folder() const override;
    QList<PageEntry> entries() const override;
    void set_filter(const QString& mask) override;
    void show_folder(const QString& folder) override;
    void up_one_level() override;
    QStringList program_folders() const override;
    QString target_file() const override;
    void set_target_file(const QString& path) override;
    QString saved_files_log() const override;
    void clear_cancel() override;
    void clear_editor() override;
    void clear_file_name_box() override;
    void show_file_name(const QString& name) override;
    void set_initiator(const QString& who) override;
    void receive_start() override;
    bool load_file(const QString& path) override;
    void send_start() override;
    void describe(StationSnapshot& s) const override;

private:
    ServedStation& s_;
    RemoteHandler handler_;
    RemoteServer server_;
};
