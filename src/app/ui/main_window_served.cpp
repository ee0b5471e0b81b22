// The machines served in the background of the window: their stations and their panel.
#include "app/ui/main_window.h"
#include "app/ui/main_window_remote.h"
#include "app/ui/served_machines_panel.h"
#include "automation/station_object.h"
#include "core/ini_file.h"
#include "remote/remote_server.h"
#include "remote/station_remote.h"
#include "settings/served_machines.h"
#include "station/served_station.h"
#include "station/station_set.h"
#include "station/station_thread.h"

#include <QDBusConnection>

#include <QComboBox>
#include <QFileInfo>
#include <QMenu>

void TPunch_d::start_served_machines() {
    if (served_)
        return;
    const QString ini_path = data_folder_ + QStringLiteral("DNC.ini");
    const IniFile ini = QFileInfo::exists(ini_path) ? IniFile::load(ini_path) : IniFile();
    QStringList unknown;
    const QStringList names = served_machines(ini, command_line_.serve, &unknown);
    for (const QString& name : unknown)
        note(QStringLiteral("No machine ") + name + QStringLiteral(" to serve"));
    if (names.isEmpty())
        return;
    served_ = std::make_unique<StationSet>(data_folder_, command_line_);
    // A station that has let go of its port: the window takes it, if it still wants it.
    connect(served_.get(), &StationSet::port_handed_over, this, [this](const QString& name) {
        if (name == waiting_for_port_ && MachineDropdown->currentText() == name)
            MachineDropdownChange();
        else if (name != state_.current_machine)
            served_->release(name);
    });
    // The selector says why the window is still on its old machine.
    connect(served_.get(), &StationSet::port_busy, this, [this](const QString& name) {
        if (name == waiting_for_port_)
            note(QStringLiteral("Waiting for ") + name +
                 QStringLiteral(": its port comes to the window when its transfer has ended"));
    });
    served_->start(names, state_.current_machine);
    // Each served machine on the session bus as /Stations/<name>, when there is a bus.
    QDBusConnection bus = QDBusConnection::sessionBus();
    for (const QString& name : names) {
        StationThread* thread = bus.isConnected() ? served_->thread_of(name) : nullptr;
        if (!thread)
            continue;
        ServedStation* station = served_->station_of(name);
        QObject* object = nullptr;
        const QString path = station_object_path(name);
        thread->call([&](WindowlessStation&) {
            auto made = std::make_unique<StationObject>(*station);
            if (bus.registerObject(path, made.get(),
                                   QDBusConnection::ExportAllSlots |
                                       QDBusConnection::ExportAllSignals |
                                       QDBusConnection::ExportAllProperties))
                object = made.release();
        });
        if (object) {
            served_objects_.emplace_back(name, object);
            served_paths_ << path;
        }
    }
    // The remote page and the API reach each served machine's own station; a request for
    // the machine the window has taken goes to the window.
    for (const QString& name : names) {
        StationThread* thread = served_->thread_of(name);
        ServedStation* station = served_->station_of(name);
        if (!thread || !station || !remote_link_)
            continue;
        StationRemote* remote = nullptr;
        thread->call([&](WindowlessStation&) { remote = new StationRemote(*station); });
        served_remotes_.emplace_back(name, remote);
        remote_link_->server().route(name, remote->handler(), &station->window_has_port());
    }
    served_panel_ = new ServedMachinesPanel(*served_, this);
    addDockWidget(Qt::BottomDockWidgetArea, served_panel_);
    Settings2->addSeparator();
    Settings2->addAction(served_panel_->toggleViewAction());
}

void TPunch_d::stop_served_machines() {
    if (!served_)
        return;
    // The bus objects go first, each on its station's thread, then the stations.
    for (auto& [name, object] : served_objects_) {
        if (StationThread* thread = served_->thread_of(name)) {
            thread->call([&, path = station_object_path(name)](WindowlessStation&) {
                QDBusConnection::sessionBus().unregisterObject(path);
                delete object;
            });
        }
    }
    served_objects_.clear();
    served_paths_.clear();
    // The page's server stops before its routes go (it stops again harmlessly later).
    if (remote_link_ && !served_remotes_.empty())
        remote_link_->server().stop();
    for (auto& [name, remote] : served_remotes_)
        if (StationThread* thread = served_->thread_of(name))
            thread->call([remote = remote](WindowlessStation&) { delete remote; });
    served_remotes_.clear();
    delete served_panel_;
    served_panel_ = nullptr;
    served_.reset();
}
