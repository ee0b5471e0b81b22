#pragma once

// What the send benchmarks share: the machine simulator as a child process, and the
// server's side of a send (state, profile, port, editor text, views, send engine) over a
// real termios port or any other device.

#include "core/main_state.h"
#include "core/memory_views.h"
#include "core/messenger.h"
#include "core/window_controls.h"
#include "editing/program_text.h"
#include "remote/remote_settings.h"
#include "serial/comm_port.h"
#include "serial/pacing_clock.h"
#include "settings/machine_profile.h"
#include "transfer/line_preparation.h"
#include "transfer/send_engine.h"
#include "transfer/sound_player.h"
#include "transfer/transfer_context.h"
#include "transfer/transfer_events.h"

#include "machine_process.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMap>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>

inline double process_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Runs the event loop until `done` holds or `timeout_ms` has passed; true when done.
inline bool run_until(const std::function<bool()>& done, int timeout_ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeout_ms) {
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

// varnel-machine in a mode of its own, on a pseudo-terminal, with a folder for its files.
class BenchMachine {
public:
    bool start(const QStringList& args) { return machine_.start(args); }
    QString path() const { return machine_.line_path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }
    // Waits for the end of the session (running the event loop meanwhile).
    bool finish(int timeout_ms) { return machine_.run_until_finished(timeout_ms); }
    QMap<QString, QString> summary(const QString& tag) const { return machine_.summary(tag); }
    QString output() const { return machine_.stdout_text(); }
    QList<int> overshoots() const { return machine_.overshoots(); }

private:
    MachineProcess machine_;
    QTemporaryDir dir_;
};

class SilentSounds : public SoundPlayer {
public:
    void play(const QString&) override {}
};

// The main window's side of a send.
struct BenchSend {
    explicit BenchSend(std::unique_ptr<SerialDevice> device) {
        state.settings_ready = true;
        profile.WaitForSignal = false;
        profile.port_reopen = true;
        comm = std::make_unique<CommPort>(std::move(device), state, profile, status, messenger);
        ctx = std::make_unique<TransferContext>(
            TransferContext{state, profile, *comm, text, status, messenger, controls, QString()});
        events = std::make_unique<TransferEvents>(*ctx, sounds);
        engine = std::make_unique<SendEngine>(*ctx, *events);
        // The receive engine's part: the machine's XON and XOFF go to the send.
        QObject::connect(&comm->device(), &SerialDevice::characters_received, engine.get(), [this] {
            for (const char c : comm->device().read_all()) {
                if (c == 0x11)
                    engine->flow().on_xon();
                else if (c == 0x13)
                    engine->flow().on_xoff();
            }
        });
    }
    bool busy() const { return state.sending || state.wait_for_signal || state.wait_for_cts; }

    MainState state;
    MachineProfile profile;
    MemoryStatusView status;
    MemoryMessageBox box;
    RemoteSettings remote;
    Messenger messenger{remote, status, box};
    MemoryProgramText text;
    MemoryWindowControls controls;
    SilentSounds sounds;
    std::unique_ptr<CommPort> comm;
    std::unique_ptr<TransferContext> ctx;
    std::unique_ptr<TransferEvents> events;
    std::unique_ptr<SendEngine> engine;
};

// A program of `blocks` numbered blocks of about 30 characters between "%" lines.
inline QStringList bench_program(int blocks) {
    QStringList lines{"%", "O2000"};
    for (int i = 1; i <= blocks; ++i)
        lines << QString("N%1 G01 X%2.125 Y-%3.5 F250.").arg(i * 10).arg(i % 97).arg(i % 13);
    lines << "M30"
          << "%";
    return lines;
}

// The bytes a send of `lines` puts on the line, DC4 included.
inline QByteArray bench_prepared(const QStringList& lines, const MachineProfile& profile) {
    QByteArray all;
    QByteArray one;
    for (const QString& line : lines) {
        if (prepare_line(QStringView(line), profile, one))
            all += one;
    }
    return all + '\x14';
}

// The one-minute load average, printed beside figures that a busy computer changes.
inline double load_average() {
    double load[1] = {-1};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

// "_old_pacing" while the port wakes for every character (lead time 0), else "".
inline const char* pacing_suffix() {
    return PacingClock::lead_time_ns() == 0 ? "_old_pacing" : "";
}

inline void print_value(const char* name, double value, const char* unit, int decimals = 1,
                        const char* goal = nullptr) {
    if (goal)
        std::printf("%s: %.*f %s (goal: %s)\n", name, decimals, value, unit, goal);
    else
        std::printf("%s: %.*f %s\n", name, decimals, value, unit);
    std::fflush(stdout);
}
