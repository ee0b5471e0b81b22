#pragma once

#include "core/main_state.h"
#include "transfer/sound_player.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <memory>

class AutoServe;
class AutoServeRecovery;
class BinaryTransfer;
class CommPort;
class Messenger;
class ProfileHost;
class ProfileStore;
class ProgramText;
class ReceiveEngine;
class ScriptHost;
class SendEngine;
class SerialDevice;
class StatusView;
class TransferEvents;
class WindowControls;
struct MachineProfile;
struct RemoteSettings;
struct ScriptServices;
struct TransferContext;

// What a station shows and asks through: the status line and lamp, the messenger (boxes,
// or the status line under the remote control), what a profile load changes on a view, the
// transfer controls, and the remote settings that decide where questions go.
struct StationSeams {
    QString data_folder;
    const RemoteSettings& remote;
    StatusView& status;
    Messenger& messenger;
    ProfileHost& profile_host;
    WindowControls& controls;
};

// One machine's server: its live profile (the profile store), its state, its port, its
// program text and status, and its engines (send, receive, Auto Serve with its recovery of
// a lost port, binary transfer), wired to each other here and nowhere else. A window is a
// view onto a station: its buttons call the station, its editor is the station's program
// text, its status line shows the station's.
//
// The port and the profile exist from construction; the engines from the moment the
// station has its program text (attach_text), because a window builds its editor after
// the state it shares with the station.
class Station : public QObject {
    Q_OBJECT
public:
    // `device` null: the switching device (serial path, socket:// or rfc2217://).
    Station(const StationSeams& seams, std::unique_ptr<SerialDevice> device,
            QObject* parent = nullptr);
    ~Station() override;

    // Creates the engines over `text` and wires them together. `sounds` null: the
    // program's own player of wave files. Called once.
    void attach_text(ProgramText& text, std::unique_ptr<SoundPlayer> sounds = nullptr);

    MainState& state() { return state_; }
    ProfileStore& profiles() { return *profiles_; }
    MachineProfile& profile();
    CommPort& comm() { return *comm_; }
    TransferContext& context() { return *ctx_; }
    TransferEvents& events() { return *events_; }
    SendEngine& send_engine() { return *send_; }
    ReceiveEngine& receive_engine() { return *receive_; }
    AutoServe& auto_serve() { return *serve_; }
    AutoServeRecovery& recovery();
    BinaryTransfer& binary_transfer() { return *binary_; }
    bool has_engines() const { return send_ != nullptr; }

    // Creates the script engine over the station's text and port and sets its four hooks
    // on the transfers (start of send, output line, start and end of receive, input line).
    // The services a view leaves empty are the station's own: the sends of the host
    // library, Stop, a reception's save name, starting a program, Global9. Called once,
    // after attach_text.
    ScriptHost& attach_scripts(ScriptServices services);
    ScriptHost& scripts() { return *scripts_; }

    // The transfer commands, as the Send and Receive buttons and the Direct File menu give
    // them.
    void send();
    void receive();
    void send_file(const QString& path);
    void receive_file(const QString& path);
    // Auto Serve waits for the machine's next request.
    void wait_for_command();
    // Stops what is under way (told once to the automation clients as cancelled); under
    // Auto Serve the server waits for the next command, else the controls come back.
    void stop();
    // The first part of Clear/Cancel: the timers stop and the transfer ends. Under Auto
    // Serve the server is reset and the answer is true: nothing more is to be done.
    bool cancel();
    // The port open (again) and ready for the next transfer.
    void ready_port();

    // How often, at most, transfer_moved is told.
    static constexpr int kMovedMs = 250;

Q_SIGNALS:
    // A send (true) or a receive (false) opened, and ended with its outcome ("Finished",
    // "Cancelled", "Abandoned", "Failed"): once each per transfer.
    void transfer_began(bool sending);
    void transfer_ended(bool sending, const QString& outcome);
    // The open send (true) or receive moved bytes, or its machine held it: at most every
    // kMovedMs, on the station's own thread while it is awake anyway, so that following a
    // transfer's progress needs no timer and wakes no station.
    void transfer_moved(bool sending);

private:
    void wire_engines();

    StationSeams seams_;
    MainState state_;
    std::unique_ptr<ProfileStore> profiles_;
    std::unique_ptr<CommPort> comm_;
    std::unique_ptr<TransferContext> ctx_;
    std::unique_ptr<SoundPlayer> sounds_;
    std::unique_ptr<TransferEvents> events_;
    std::unique_ptr<SendEngine> send_;
    std::unique_ptr<ReceiveEngine> receive_;
    std::unique_ptr<AutoServe> serve_;
    std::unique_ptr<BinaryTransfer> binary_;
    std::unique_ptr<ScriptHost> scripts_; // goes first: its hooks sit on the engines
    QElapsedTimer since_moved_; // since transfer_moved was last told
};
