#include "station/station_set.h"

#include "core/main_state.h"
#include "editing/line_program_text.h"
#include "serial/comm_port.h"
#include "serial/serial_device.h"
#include "station/served_station.h"
#include "station/signal_status_view.h"
#include "station/station.h"
#include "station/station_thread.h"
#include "transfer/auto_serve_recovery.h"

#include <QTimer>

#include <algorithm>
#include <memory>

struct StationSet::Unit {
    QString name;
    std::unique_ptr<StationThread> thread;
    ServedStation* station = nullptr; // lives on the thread
    bool handed = false;              // the window has the port (as the window knows it)
    bool wanted = false;              // the window waits for the port
};

// What the station's thread knows of it, for the list (read on that thread).
struct StationSet::Reading {
    QString port;
    QString program;
    int progress = -1;
    bool port_lost = false;
    bool handed_over = false;
    bool in_transfer = false;
};

StationSet::Reading StationSet::read_station(ServedStation& s) {
    Reading r;
    Station& st = s.station();
    r.port = st.comm().port_name(QStringLiteral("COM"));
    r.program = s.file_name();
    r.progress = send_progress(st.state(), s.text().line_count());
    r.port_lost = st.recovery().active();
    r.handed_over = s.handed_over();
    r.in_transfer = s.in_transfer();
    return r;
}

StationSet::StationSet(const QString& data_folder, const CommandLine& command_line, QObject* parent)
    : QObject(parent), data_folder_(data_folder), command_line_(command_line) {}

StationSet::~StationSet() {
    for (auto& unit : units_)
        unit->thread->call([](WindowlessStation& s) { static_cast<ServedStation&>(s).close(); });
    // Each station goes on its own thread; nothing it posted reaches this object after.
    units_.clear();
}

int StationSet::index_of(const QString& name) const {
    for (size_t i = 0; i < units_.size(); ++i)
        if (units_[i]->name == name)
            return int(i);
    return -1;
}

bool StationSet::serves(const QString& name) const {
    return index_of(name) >= 0;
}

StationThread* StationSet::thread_of(const QString& name) const {
    const int i = index_of(name);
    return i < 0 ? nullptr : units_[size_t(i)]->thread.get();
}

ServedStation* StationSet::station_of(const QString& name) const {
    const int i = index_of(name);
    return i < 0 ? nullptr : units_[size_t(i)]->station;
}

void StationSet::start(const QStringList& names, const QString& window_machine) {
    for (const QString& name : names) {
        if (name.isEmpty() || serves(name))
            continue;
        auto unit = std::make_unique<Unit>();
        unit->name = name;
        unit->handed = name == window_machine;
        unit->thread = std::make_unique<StationThread>([&]() -> std::unique_ptr<WindowlessStation> {
            auto station = std::make_unique<ServedStation>(data_folder_, command_line_, nullptr,
                                                           nullptr, name, /*main=*/false);
            station->read_settings();
            return station;
        });
        unit->station = static_cast<ServedStation*>(&unit->thread->station());
        const int index = int(units_.size());
        StationView view;
        view.name = name;
        view.handed_over = unit->handed;
        views_.push_back(view);

        ServedStation* station = unit->station;
        connect(&station->status(), &SignalStatusView::status_text, this,
                [this, index](const QString& text) {
                    views_[size_t(index)].state = text;
                    Q_EMIT view_changed(index);
                    // A new state may come with a lost port, a new program: read them too.
                    read(index);
                });
        connect(&station->station(), &Station::transfer_began, this,
                [this, index] { read(index); });
        // A running transfer's progress comes from the station as it moves it: read on the
        // station's own thread, which is awake then anyway, so that following it wakes no
        // station.
        const QPointer<StationSet> self(this);
        connect(
            &station->station(), &Station::transfer_moved, &station->station(),
            [self, index, station] { post_reading(self, index, read_station(*station)); },
            Qt::DirectConnection);
        connect(&station->station(), &Station::transfer_ended, this,
                [this, index](bool sending, const QString& outcome) {
                    StationView& v = views_[size_t(index)];
                    // A receive that only waited for a request is no transfer to list.
                    if (sending || v.in_transfer) {
                        v.last_program = v.program;
                        v.last_time = QDateTime::currentDateTime();
                        v.last_outcome = outcome;
                        Q_EMIT view_changed(index);
                    }
                    read(index);
                    // A window waiting for this port asks again now that the transfer is over.
                    if (units_[size_t(index)]->wanted)
                        ask_for_port(index);
                });
        const bool handed = unit->handed;
        units_.push_back(std::move(unit));
        units_.back()->thread->post([handed](WindowlessStation& s) {
            auto& served = static_cast<ServedStation&>(s);
            if (handed)
                served.start_handed_over();
            else
                served.start();
        });
    }
    for (size_t i = 0; i < units_.size(); ++i)
        read(int(i));
}

bool StationSet::claim(const QString& name) {
    const int i = index_of(name);
    if (i < 0 || units_[size_t(i)]->handed)
        return true;
    units_[size_t(i)]->wanted = true;
    ask_for_port(i);
    return false;
}

void StationSet::ask_for_port(int index) {
    Unit& unit = *units_[size_t(index)];
    QPointer<StationSet> self(this);
    unit.thread->post([self, index](WindowlessStation& s) {
        const bool handed = static_cast<ServedStation&>(s).hand_over_port();
        QMetaObject::invokeMethod(
            self.data(),
            [self, index, handed] {
                if (!self)
                    return;
                Unit& u = *self->units_[size_t(index)];
                if (!handed && u.wanted) {
                    Q_EMIT self->port_busy(u.name);
                    // Refused mid-transfer: asked again at its end, and now and then
                    // meanwhile (a send may end without a word, on a lost port say).
                    QTimer::singleShot(kRetryMs, self.data(), [self, index] {
                        if (self && self->units_[size_t(index)]->wanted)
                            self->ask_for_port(index);
                    });
                    return;
                }
                if (!u.wanted) {
                    // Not wanted any more (the window moved on meanwhile): it serves again.
                    if (handed) {
                        u.handed = true;
                        self->release(u.name);
                    }
                    return;
                }
                u.wanted = false;
                u.handed = true;
                self->views_[size_t(index)].handed_over = true;
                Q_EMIT self->view_changed(index);
                Q_EMIT self->port_handed_over(u.name);
            },
            Qt::QueuedConnection);
    });
}

void StationSet::release(const QString& name) {
    const int i = index_of(name);
    if (i < 0)
        return;
    Unit& unit = *units_[size_t(i)];
    unit.wanted = false;
    if (!unit.handed) {
        // A hand-over asked for and not yet answered comes back here when it is.
        return;
    }
    unit.handed = false;
    views_[size_t(i)].handed_over = false;
    Q_EMIT view_changed(i);
    unit.thread->post(
        [](WindowlessStation& s) { static_cast<ServedStation&>(s).take_port_back(); });
}

void StationSet::read(int index) {
    const QPointer<StationSet> self(this);
    units_[size_t(index)]->thread->post([self, index](WindowlessStation& s) {
        post_reading(self, index, read_station(static_cast<ServedStation&>(s)));
    });
}

void StationSet::post_reading(const QPointer<StationSet>& self, int index, const Reading& r) {
    QMetaObject::invokeMethod(
        self.data(),
        [self, index, r] {
            if (!self)
                return;
            StationView& v = self->views_[size_t(index)];
            const int progress = r.in_transfer ? r.progress : -1;
            const bool changed = v.port != r.port || v.program != r.program ||
                                 v.progress != progress || v.port_lost != r.port_lost ||
                                 v.in_transfer != r.in_transfer;
            v.port = r.port;
            v.program = r.program;
            v.progress = progress;
            v.port_lost = r.port_lost;
            v.in_transfer = r.in_transfer;
            if (changed)
                Q_EMIT self->view_changed(index);
        },
        Qt::QueuedConnection);
}
