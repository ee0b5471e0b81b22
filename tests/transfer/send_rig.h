#pragma once

// The main window's side of a send, in memory: shared state, live profile, a port on a
// fake device (or a real one), program text, status line, message box, controls, sounds,
// and the send engine over them.

#include "core/main_state.h"
#include "core/memory_views.h"
#include "core/messenger.h"
#include "core/window_controls.h"
#include "editing/program_text.h"
#include "remote/remote_settings.h"
#include "serial/comm_port.h"
#include "serial/fake_serial_device.h"
#include "settings/machine_profile.h"
#include "transfer/send_engine.h"
#include "transfer/sound_player.h"
#include "transfer/transfer_context.h"
#include "transfer/transfer_events.h"

#include <QStringList>
#include <QTest>

#include <functional>
#include <memory>

class RecordingSounds : public SoundPlayer {
public:
    void play(const QString& path) override { played.append(path); }
    QStringList played;
};

// A status line that also remembers how many bytes had been written at each text, so a
// test can tell which line a notice came with.
class WatchedStatus : public MemoryStatusView {
public:
    void note(const QString& text) override {
        MemoryStatusView::note(text);
        bytes_at_note.append(written ? written() : 0);
    }
    std::function<qsizetype()> written;
    QList<qsizetype> bytes_at_note;
};

struct SendRig {
    explicit SendRig(std::unique_ptr<SerialDevice> device = nullptr) {
        if (!device)
            device = std::make_unique<FakeSerialDevice>();
        fake = qobject_cast<FakeSerialDevice*>(device.get());
        state.settings_ready = true;
        // A new profile waits for the machine; most tests start at once.
        profile.WaitForSignal = false;
        profile.port_reopen = true;
        profile.CommHandshake = 0;
        profile.SendByLine = 0;
        comm = std::make_unique<CommPort>(std::move(device), state, profile, status, messenger);
        ctx = std::make_unique<TransferContext>(
            TransferContext{state, profile, *comm, text, status, messenger, controls, QString()});
        events = std::make_unique<TransferEvents>(*ctx, sounds);
        engine = std::make_unique<SendEngine>(*ctx, *events);
        if (fake)
            status.written = [this] { return fake->written().size(); };
    }

    // Stands in for the receive engine's character handler: hands the machine's XON and
    // XOFF to the send engine as they arrive.
    void attach_reader() {
        QObject::connect(&comm->device(), &SerialDevice::characters_received, engine.get(), [this] {
            for (const char c : comm->device().read_all()) {
                if (c == 0x11)
                    engine->flow().on_xon();
                else if (c == 0x13)
                    engine->flow().on_xoff();
            }
        });
    }

    // Runs `action` once, just before the byte at `offset` of the output would be written
    // (the Escape check runs before every byte).
    void at_byte(qsizetype offset, std::function<void()> action) {
        auto done = std::make_shared<bool>(false);
        engine->escape_pressed = [this, offset, action, done] {
            if (!*done && fake->written().size() >= offset) {
                *done = true;
                action();
            }
            return escape_now;
        };
    }

    QByteArray sent() const { return fake->written(); }

    MainState state;
    MachineProfile profile;
    WatchedStatus status;
    MemoryMessageBox box;
    RemoteSettings remote;
    Messenger messenger{remote, status, box};
    MemoryProgramText text;
    MemoryWindowControls controls;
    RecordingSounds sounds;
    FakeSerialDevice* fake = nullptr;
    std::unique_ptr<CommPort> comm;
    std::unique_ptr<TransferContext> ctx;
    std::unique_ptr<TransferEvents> events;
    std::unique_ptr<SendEngine> engine;
    bool escape_now = false; // what the Escape check reports
};

// The bytes of `lines` in ASCII with CR/LF line ends.
inline QByteArray crlf(const QStringList& lines) {
    QByteArray out;
    for (const QString& l : lines)
        out += l.toLatin1() + "\r\n";
    return out;
}

inline const QByteArray dc4("\x14");

// A column "byLine" with a row for each output method.
inline void add_methods() {
    QTest::addColumn<bool>("byLine");
    QTest::newRow("by char") << false;
    QTest::newRow("by line") << true;
}
