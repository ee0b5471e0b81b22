#pragma once

// What the receive benchmarks share: the main window's side of a receive in memory, on a
// real port, and the machine simulator as a child process (MachineProcess).

#include "core/main_state.h"
#include "core/memory_views.h"
#include "core/messenger.h"
#include "core/window_controls.h"
#include "editing/program_text.h"
#include "remote/remote_settings.h"
#include "serial/comm_port.h"
#include "serial/posix_serial_device.h"
#include "settings/machine_profile.h"
#include "transfer/auto_serve.h"
#include "transfer/receive_engine.h"
#include "transfer/sound_player.h"
#include "transfer/transfer_context.h"
#include "transfer/transfer_events.h"

#include "machine_process.h"

#include <QElapsedTimer>
#include <QFile>

#include <memory>

namespace bench {

class NoSounds : public SoundPlayer {
public:
    void play(const QString&) override {}
};

// A status line that remembers when each text was shown.
class TimedStatus : public MemoryStatusView {
public:
    void note(const QString& text) override {
        MemoryStatusView::note(text);
        times.append(clock.nsecsElapsed());
    }
    qint64 time_of(const QString& text) const {
        const qsizetype at = notes.lastIndexOf(text);
        return at < 0 ? -1 : times[at];
    }
    QElapsedTimer clock;
    QList<qint64> times;
};

// The receive engine and Auto Serve on a real port, over `text`.
struct ReceiveSide {
    ReceiveSide(ProgramText& program, const QString& device, const QString& data_folder)
        : text(program), data(data_folder) {
        status.clock.start();
        state.settings_ready = true;
        profile.CommDevice = device;
        profile.CommBaudRate = 115200;
        profile.CommDataBits = 8;
        profile.CommParity = QStringLiteral("N");
        profile.CommStopBits = 1;
        profile.port_reopen = true;
        port = std::make_unique<CommPort>(std::make_unique<PosixSerialDevice>(), state, profile,
                                          status, messenger);
        ctx = std::make_unique<TransferContext>(
            TransferContext{state, profile, *port, text, status, messenger, controls, data});
        events = std::make_unique<TransferEvents>(*ctx, sounds);
        receive = std::make_unique<ReceiveEngine>(*ctx, *events, remote);
        serve = std::make_unique<AutoServe>(*ctx, *events, *receive, remote);
    }

    ProgramText& text;
    QString data;
    MainState state;
    MachineProfile profile;
    TimedStatus status;
    MemoryMessageBox box;
    RemoteSettings remote;
    Messenger messenger{remote, status, box};
    MemoryWindowControls controls;
    NoSounds sounds;
    std::unique_ptr<CommPort> port;
    std::unique_ptr<TransferContext> ctx;
    std::unique_ptr<TransferEvents> events;
    std::unique_ptr<ReceiveEngine> receive;
    std::unique_ptr<AutoServe> serve;
};

// Resident memory now and at its peak, in kB.
inline long status_kb(const char* key) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').first().toLong();
    return 0;
}
inline long rss_kb() {
    return status_kb("VmRSS:");
}
inline long peak_rss_kb() {
    return status_kb("VmHWM:");
}

// NC lines with CR LF, about `bytes` long in all.
inline QByteArray nc_program(qint64 bytes) {
    QByteArray all = "%\r\nO1234 (BENCH)\r\n";
    all.reserve(bytes + 64);
    for (int n = 1; all.size() < bytes - 8; ++n)
        all += "N" + QByteArray::number(n) + " G01 X" + QByteArray::number(n % 97) + ".125 Y-" +
               QByteArray::number(n % 13) + ".5 F300\r\n";
    all += "M30\r\n%\r\n";
    return all;
}

} // namespace bench
