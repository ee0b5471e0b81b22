#pragma once

// A remote page host for the server benchmarks: machine MILL1, its program PART1.NC, a
// folder of 20 files (or none), and nothing that any command would change on a station.
// Each benchmark overrides what it measures.

#include "remote/remote_host.h"
#include "settings/machine_profile.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

class BenchRemoteHost : public RemoteHost {
public:
    BenchRemoteHost(const QString& folder, int files)
        : folder_(folder + QStringLiteral("/")), files_(files) {}

    QString status; // what the status line says

    QString status_text() const override { return status; }
    void note(const QString& text) override { status = text; }
    bool auto_serve() const override { return true; }
    bool sending() const override { return false; }
    QString file_name_box() const override { return QStringLiteral("PART1.NC"); }
    const MachineProfile& profile() const override { return profile_; }
    QStringList machines() const override { return {QStringLiteral("MILL1")}; }
    QString machine_selector_text() const override { return QStringLiteral("MILL1"); }
    QString current_machine() const override { return machine_; }
    void set_current_machine(const QString& name) override { machine_ = name; }
    void select_machine(const QString&) override {}
    QString current_folder() const override { return folder_; }
    QList<PageEntry> entries() const override {
        QList<PageEntry> out;
        for (int i = 0; i < files_; ++i)
            out.append(
                {QString("P%1.NC").arg(i), false, 1000 + i, QDateTime::currentDateTime(), {}});
        return out;
    }
    void set_filter(const QString&) override {}
    void show_folder(const QString&) override {}
    void up_one_level() override {}
    QStringList program_folders() const override { return {folder_}; }
    QString target_file() const override { return {}; }
    void set_target_file(const QString&) override {}
    QString saved_files_log() const override { return {}; }
    void clear_cancel() override {}
    void clear_editor() override {}
    void clear_file_name_box() override {}
    void show_file_name(const QString&) override {}
    void receive_start() override {}
    bool load_file(const QString&) override { return false; }
    void send_start() override {}

protected:
    MachineProfile profile_;

private:
    QString folder_;
    int files_ = 0;
    QString machine_;
};
