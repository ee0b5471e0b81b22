#pragma once

// The main window's side of a receive, in memory: state, live profile, a fake port, the
// program text, status line, messages and controls, with the receive engine and Auto Serve
// attached as the window attaches them.

#include "core/main_state.h"
#include "core/memory_views.h"
#include "core/messenger.h"
#include "core/window_controls.h"
#include "editing/program_text.h"
#include "remote/remote_settings.h"
#include "serial/comm_port.h"
#include "serial/fake_serial_device.h"
#include "settings/machine_profile.h"
#include "transfer/auto_serve.h"
#include "transfer/receive_engine.h"
#include "transfer/sound_player.h"
#include "transfer/transfer_context.h"
#include "transfer/transfer_events.h"

#include <QStringList>

#include <memory>

class SilentSounds : public SoundPlayer {
public:
    void play(const QString& path) override { played.append(path); }
    QStringList played;
};

struct ReceiveRig {
    // `device` replaces the fake port (a real one for tests against the simulator).
    explicit ReceiveRig(const QString& data = QString(), bool with_auto_serve = true,
                        std::unique_ptr<SerialDevice> device = nullptr)
        : data_folder(data) {
        if (!device)
            device = std::make_unique<FakeSerialDevice>();
        fake = qobject_cast<FakeSerialDevice*>(device.get());
        state.settings_ready = true;
        port = std::make_unique<CommPort>(std::move(device), state, profile, status, messenger);
        ctx = std::make_unique<TransferContext>(
            TransferContext{state, profile, *port, text, status, messenger, controls, data_folder});
        events = std::make_unique<TransferEvents>(*ctx, sounds);
        receive = std::make_unique<ReceiveEngine>(*ctx, *events, remote);
        receive->hooks.show_file_name = [this](const QString& name) { file_box = name; };
        receive->hooks.offer_save = [this] {
            ++save_offers;
            return true;
        };
        if (with_auto_serve) {
            serve = std::make_unique<AutoServe>(*ctx, *events, *receive, remote);
            serve->send_start = [this] {
                sent_texts.append(text.text());
                sent_boxes.append(file_box);
            };
        }
        if (fake) {
            port->comm_open();
            fake->actions.clear();
        }
        status.notes.clear();
    }

    // The machine sends `bytes` in one piece.
    void machine_sends(const QByteArray& bytes) { fake->inject(bytes); }
    // Each line with CR LF.
    void machine_sends_lines(const QStringList& lines) {
        QByteArray bytes;
        for (const QString& line : lines)
            bytes += line.toLatin1() + "\r\n";
        fake->inject(bytes);
    }
    // The finish timer fires (tests of what follows an end do not wait the second out).
    void finish_now() {
        if (receive->finish_timer().isActive())
            receive->FinishedReceivingTimerTimer();
    }
    QStringList lines() const {
        QStringList all;
        for (int n = 1; n <= text.line_count(); ++n)
            all.append(text.line(n));
        return all;
    }

    QString data_folder;
    MainState state;
    MachineProfile profile;
    MemoryStatusView status;
    MemoryMessageBox box;
    RemoteSettings remote;
    Messenger messenger{remote, status, box};
    MemoryProgramText text;
    MemoryWindowControls controls;
    SilentSounds sounds;
    FakeSerialDevice* fake = nullptr; // null on a real port
    std::unique_ptr<CommPort> port;
    std::unique_ptr<TransferContext> ctx;
    std::unique_ptr<TransferEvents> events;
    std::unique_ptr<ReceiveEngine> receive;
    std::unique_ptr<AutoServe> serve;

    QString file_box;
    int save_offers = 0;
    QStringList sent_texts; // the editor's text at each Send start
    QStringList sent_boxes; // the file-name box at each Send start
};
