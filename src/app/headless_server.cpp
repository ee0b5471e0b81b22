#include "app/headless_server.h"

#include "app/headless_console.h"
#include "app/termination_signals.h"
#include "automation/automation_server.h"
#include "automation/corvid_link.h"
#include "automation/send_line_queue.h"
#include "automation/station_automation.h"
#include "automation/station_object.h"
#include "core/ini_file.h"
#include "remote/remote_start.h"
#include "remote/station_remote.h"
#include "settings/profile_store.h"
#include "settings/served_machines.h"
#include "station/served_station.h"
#include "station/signal_status_view.h"
#include "station/station.h"
#include "station/station_thread.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QFileInfo>

#include <utility>

namespace {

// Boxes of one of several stations: its machine's name goes first.
class NamedBox : public MessageBoxView {
public:
    NamedBox(MessageBoxView& box, const QString& prefix) : box_(box), prefix_(prefix) {}
    int run_box(const QString& title, const QString& body, int message_type) override {
        return box_.run_box(prefix_ + title, body, message_type);
    }

private:
    MessageBoxView& box_;
    QString prefix_;
};

} // namespace

// One station, its thread, and what drives it from outside (made, used and ended on the
// station's thread).
struct HeadlessServer::Unit {
    QString served; // the machine served at all times; empty for the start machine
    QString prefix; // "[NAME] " before its status lines, when several are served
    std::unique_ptr<NamedBox> box;
    std::unique_ptr<StationThread> thread;
    ServedStation* station = nullptr; // lives on the thread
    std::unique_ptr<StationRemote> remote;
    std::unique_ptr<StationAutomation> automation_host;
    std::unique_ptr<AutomationServer> automation;
    std::unique_ptr<CorvidLink> corvid;
    std::unique_ptr<StationObject> bus_object;
    QString bus_path;
};

HeadlessServer::HeadlessServer(const QString& data_folder, const CommandLine& command_line,
                               HeadlessConsole& console, QObject* parent)
    : QObject(parent), console_(console) {
    console_.print_status(QStringLiteral("Data folder: ") + data_folder);

    // Which machines are served at all times. The main station is the one the command line
    // or the last run names, when it is served, else the first.
    const QString ini_path = data_folder + QStringLiteral("DNC.ini");
    const IniFile ini = QFileInfo::exists(ini_path) ? IniFile::load(ini_path) : IniFile();
    QStringList unknown;
    QStringList served = served_machines(ini, command_line.serve, &unknown);
    for (const QString& name : unknown)
        console_.run_box(QStringLiteral("No machine ") + name + QStringLiteral(" to serve"),
                         QString(), 0);
    const QString last = ini.value(QStringLiteral("Varnel"), QStringLiteral("LastMachine"));
    const QString first = served.contains(command_line.machine) ? command_line.machine
                          : served.contains(last)               ? last
                                                                : QString();
    if (!first.isEmpty())
        served.move(served.indexOf(first), 0);
    if (served.isEmpty())
        served.append(QString()); // the start machine, as the window picks it

    for (const QString& name : served) {
        auto unit = std::make_unique<Unit>();
        unit->served = name;
        if (served.size() > 1 || !name.isEmpty())
            unit->prefix = QLatin1Char('[') + name + QStringLiteral("] ");
        units_.push_back(std::move(unit));
    }
    std::vector<QString> paths;
    for (auto& unit : units_) {
        start_unit(*unit, data_folder, command_line);
        if (!unit->served.isEmpty())
            paths.push_back(station_object_path(unit->served));
    }
    start_main_services(paths);
    // Everything that drives the stations exists: now they start, each without waiting for
    // the others. A start that never ends (an Input script that loops for ever runs as Auto
    // Serve starts listening) holds up its own station only; later calls to it run in its
    // script's pauses for events.
    for (auto& unit : units_)
        unit->thread->post(
            [](WindowlessStation& station) { static_cast<ServedStation&>(station).start(); });
}

HeadlessServer::~HeadlessServer() {
    close_units();
    // Each station is destroyed on its own thread, the main one last.
    while (!units_.empty())
        units_.pop_back();
}

void HeadlessServer::start_unit(Unit& unit, const QString& data_folder,
                                const CommandLine& command_line) {
    const bool main = &unit == units_.front().get();
    MessageBoxView* box = &console_;
    if (!unit.prefix.isEmpty()) {
        unit.box = std::make_unique<NamedBox>(console_, unit.prefix);
        box = unit.box.get();
    }
    unit.thread = std::make_unique<StationThread>([&]() -> std::unique_ptr<WindowlessStation> {
        auto station = std::make_unique<ServedStation>(data_folder, command_line, box, nullptr,
                                                       unit.served, main);
        // Printed as shown, from the station's thread: a line is never late or lost when the
        // program ends right after it.
        connect(
            &station->status(), &SignalStatusView::status_text, &station->status(),
            [this, prefix = unit.prefix](const QString& text) {
                console_.print_status(prefix + text);
            },
            Qt::DirectConnection);
        station->read_settings();
        return station;
    });
    unit.station = static_cast<ServedStation*>(&unit.thread->station());
    unit.thread->call([&unit](WindowlessStation&) {
        unit.remote = std::make_unique<StationRemote>(*unit.station);
        if (unit.served.isEmpty())
            return;
        // A served machine's own object on the bus, when there is a bus.
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            return;
        unit.bus_object = std::make_unique<StationObject>(*unit.station);
        unit.bus_path = station_object_path(unit.served);
        if (!bus.registerObject(unit.bus_path, unit.bus_object.get(),
                                QDBusConnection::ExportAllSlots |
                                    QDBusConnection::ExportAllSignals |
                                    QDBusConnection::ExportAllProperties))
            unit.bus_path.clear();
    });
}

void HeadlessServer::start_main_services(const std::vector<QString>& paths) {
    Unit& main = *units_.front();
    // A page request that names another served machine goes to that machine's station.
    for (size_t k = 1; k < units_.size(); ++k)
        main.remote->server().route(units_[k]->served, units_[k]->remote->handler());
    main.thread->call([this, &main, &paths](WindowlessStation&) {
        ServedStation& station = *main.station;
        Station& s = station.station();
        start_remote_server(main.remote->server(), station.remote_settings(),
                            s.profiles().globals(), s.profiles().ini_path(),
                            station.command_line().http_port, station.messenger());
        if (station.command_line().load_from_editor) {
            main.corvid = std::make_unique<CorvidLink>(s.context(), s.events(), s.send_engine(),
                                                       QDBusConnection::sessionBus());
            main.corvid->show_file_name = [&station](const QString& name) {
                station.set_file_name(name);
            };
            main.corvid->LoadFromCorvid1Click();
        }
        // Other programs drive a screenless server on the session bus the same way; a
        // computer without one (a service started at boot) runs all the same.
        main.automation_host = std::make_unique<StationAutomation>(station);
        main.automation_host->station_paths = QStringList(paths.begin(), paths.end());
        auto automation = std::make_unique<AutomationServer>(*main.automation_host,
                                                             QDBusConnection::sessionBus());
        QString bus_error;
        if (automation->start(&bus_error)) {
            attach_transfer_events(automation->events(), s.events(), s.auto_serve());
            main.automation = std::move(automation);
            main.automation_host->clear_line_queue = [&main] {
                main.automation->line_queue().clear();
            };
        } else {
            console_.print_status(main.prefix + QStringLiteral("Automation is not available: ") +
                                  bus_error);
        }
        main.automation_host->close_program = [this] {
            QMetaObject::invokeMethod(this, &HeadlessServer::shut_down, Qt::QueuedConnection);
        };
    });
}

void HeadlessServer::shut_down() {
    close_units();
    QCoreApplication::quit();
}

void HeadlessServer::close_units() {
    if (std::exchange(closed_, true) || units_.empty())
        return;
    // No request may reach a station while it goes: the page's server stops first.
    Unit& main = *units_.front();
    main.thread->call([&main](WindowlessStation&) { main.remote->server().stop(); });
    for (auto& unit : units_) {
        unit->thread->call([&unit = *unit](WindowlessStation&) {
            unit.station->close();
            if (unit.automation)
                detach_transfer_events(unit.station->station().events(),
                                       unit.station->station().auto_serve());
            if (!unit.bus_path.isEmpty())
                QDBusConnection::sessionBus().unregisterObject(unit.bus_path);
            unit.automation.reset();
            unit.automation_host.reset();
            unit.corvid.reset();
            unit.bus_object.reset();
            unit.remote.reset();
        });
    }
}

int run_headless(const QString& data_folder, const CommandLine& command_line) {
    // Installed first: a signal that comes while the stations are being built waits in the
    // socket until the event loop runs, instead of killing the program half-way.
    TerminationSignals signals_;
    HeadlessConsole console;
    HeadlessServer server(data_folder, command_line, console);
    QObject::connect(&signals_, &TerminationSignals::termination_requested, &server,
                     &HeadlessServer::shut_down);
    return QCoreApplication::exec();
}
