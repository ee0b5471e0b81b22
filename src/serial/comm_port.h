#pragma once

#include "serial/comm_hooks.h"
#include "serial/serial_device.h"

#include <QObject>
#include <QString>

#include <memory>

struct MainState;
struct MachineProfile;
class StatusView;
class Messenger;

// The program's one serial port (Comm1) and the operations on it: opening with the live
// profile, the handshake modes, the status texts of the port, the XON/XOFF scan and the
// CTS and line-error handlers. The device is injected, so tests use a fake one.
class CommPort : public QObject {
    Q_OBJECT
public:
    CommPort(std::unique_ptr<SerialDevice> device, MainState& state, MachineProfile& profile,
             StatusView& status, Messenger& messenger, QObject* parent = nullptr);
    ~CommPort() override;

    SerialDevice& device() { return *device_; }
    CommHooks hooks;

    // (Re)opens the port with the live profile, then starts what waits for the opening: a
    // pending send, or the waiting state of a pending receive.
    void comm_open();
    // Throws away what is queued both ways, then closes the port.
    void comm_close();
    // Configures, opens and reports; an open that fails shows the error box (once the
    // settings are ready, and unless suppressed for this one open).
    void InitComm();
    // Opens the port again with the live profile, without a box or a status text when the
    // device is still not there (a lost port tried again in the background). True when it
    // is open. Nothing pending is started: the caller decides what the port does next.
    bool open_quietly();
    // While set, an opening that fails (a receive or send start) shows no box: the status
    // line says what the program waits for.
    void set_open_errors_quiet(bool quiet) { open_errors_quiet_ = quiet; }
    void comm_settings_when_closed();
    // The handshake mode's fields and line actions; false when the driver refused one.
    bool comm_settings_when_open();
    void comm_ready();
    void display_comm_settings_line();

    // During a send (modes 0 and 2): reads what the machine sent and returns the
    // clear-to-send flag, turned off by XOFF and on by XON (the later one wins).
    bool check_xon();
    // The machine sent the reset command during a send: stop the send, ask Auto Serve for
    // its reset and run the Clear/Cancel action.
    void stop_send_on_reset();
    // Output is not held back for a missing CTS.
    bool check_CTS();
    // The CTS line is on.
    bool new_check_CTS();
    // Asks the machine to pause: XOFF, 0x91 in EIA.
    void send_xoff();

    // Event handlers of the port.
    void Comm1CTS();
    void Comm1Error(int errors);
    void Comm1Lost();

    // "COM3", "Comm 3", "Com3": the port as the status texts name it. With a device path
    // in the profile, the path names it instead, as the number would mislead.
    QString port_name(const QString& prefix) const;

private:
    void show_open_error();
    // " (why)" after a status text about a device server that failed; empty otherwise.
    QString network_reason() const;

    std::unique_ptr<SerialDevice> device_;
    MainState& state_;
    MachineProfile& profile_;
    StatusView& status_;
    Messenger& messenger_;
    bool open_errors_quiet_ = false;
    bool lamp_off_while_closed_ = false; // the lamp went out because the port is closed
    bool open_tried_ = false; // an open of the port has been tried (not yet: nothing to tell)
};
