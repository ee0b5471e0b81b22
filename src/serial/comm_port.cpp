#include "serial/comm_port.h"

#include "core/main_state.h"
#include "core/messenger.h"
#include "core/views.h"
#include "i18n/text_table.h"
#include "serial/baud_rates.h"
#include "serial/device_address.h"
#include "serial/device_naming.h"
#include "serial/handshake.h"
#include "serial/line_error.h"
#include "settings/machine_profile.h"

#include <QFileInfo>

namespace {

constexpr char XON = 0x11;
constexpr char XOFF = 0x13;
constexpr char EIA_XOFF = char(0x91);
constexpr int send_queue_bytes = 8192;
// The XON scan keeps the text of a send's replies only until it could hold a reset
// command; longer text is noise, and is dropped.
constexpr int scan_buffer_limit = 100;

QString parity_name(Parity p) {
    switch (p) {
    case Parity::Odd:
        return QStringLiteral("Odd");
    case Parity::Even:
        return QStringLiteral("Even");
    case Parity::None:
        break;
    }
    // Parity::None ends here, and so does a value outside the enum, so the function returns a name
    // in every case.
    return QStringLiteral("None");
}

// A punch type other than EIA and ISO is shown as ASCII, unknown numbers included.
QString format_name(int punch_type) {
    switch (punch_type) {
    case FORMAT_EIA:
        return QStringLiteral("EIA");
    case FORMAT_ISO:
        return QStringLiteral("ISO");
    default:
        return QStringLiteral("ASCII");
    }
}

} // namespace

CommPort::CommPort(std::unique_ptr<SerialDevice> device, MainState& state, MachineProfile& profile,
                   StatusView& status, Messenger& messenger, QObject* parent)
    : QObject(parent), device_(std::move(device)), state_(state), profile_(profile),
      status_(status), messenger_(messenger) {
    // Comm1CTS takes no argument: it asks the device for the state at the moment it runs.
    connect(device_.get(), &SerialDevice::cts_changed, this, [this] { Comm1CTS(); });
    connect(device_.get(), &SerialDevice::line_error, this, &CommPort::Comm1Error);
    connect(device_.get(), &SerialDevice::device_lost, this, &CommPort::Comm1Lost);
}

CommPort::~CommPort() = default;

QString CommPort::port_name(const QString& prefix) const {
    const QString device = profile_.CommDevice.trimmed();
    if (!device.isEmpty())
        return device;
    return prefix + QString::number(profile_.CommPort);
}

void CommPort::comm_open() {
    if (device_->is_open()) {
        // A re-open (after a send script, say): what was written last still goes out,
        // unless the machine holds it back; what came in before goes.
        if (device_->drain_output()) {
            // The output has drained, so only the read side is left to purge.
            device_->purge_read();
            device_->close();
        } else {
            comm_close();
        }
    }
    // The two events are added to the set already there, so events asked for elsewhere stay on.
    device_->set_monitored_events(device_->monitored_events() | SerialEvent::CharactersReceived |
                                  SerialEvent::EventCharacter);
    if (profile_.CommHandshake == 3)
        device_->set_dtr_on();
    InitComm();

    // At most one thing is started, in this order: a pending send, the stop mark, a receive start.
    // What loses stays pending for a later opening. The receive hook clears its own flag, so
    // is_open() is tested before it: a failed opening must not use up the pending receive.
    if (state_.send_pending) {
        if (hooks.start_pending_send)
            hooks.start_pending_send();
    } else if (state_.stop_mark) {
        state_.stop_mark = false;
        if (state_.auto_serve)
            status_.note(T("T_WAITING_FOR_SERVER_COMMAND"));
    } else if (device_->is_open() && hooks.take_receive_start && hooks.take_receive_start()) {
        // (A port that did not open waits for no data; its reason stays on the status line.)
        state_.sending = false;
        status_.note(T("T_WAITING_FOR_DATA"));
        if (state_.auto_serve) {
            const QString target = hooks.autosave_target ? hooks.autosave_target() : QString();
            if (!target.isEmpty())
                status_.note(T("T_WAITING_TO_RECEIVE_FILE") + QLatin1Char(' ') +
                             QFileInfo(target).fileName());
            else
                status_.note(T("T_WAITING_FOR_SERVER_COMMAND"));
        }
        // DTR goes on in every mode once a receive waits. RTS is raised here just in modes 0 and
        // 2; in the others it stays as comm_settings_when_open left it.
        device_->set_dtr_on();
        if (profile_.CommHandshake == 0 || profile_.CommHandshake == 2) {
            device_->set_rts_on();
            device_->set_dtr_on();
        }
    }
}

void CommPort::comm_close() {
    device_->purge_read_write();
    device_->close();
}

// Runs before each open(). A profile value outside the accepted ones is skipped, not corrected:
// with CommDataBits at 9 the device keeps the data bits it had. The text built by
// display_comm_settings_line therefore reads the device, not the profile.
void CommPort::comm_settings_when_closed() {
    // Writes are always direct here: write() hands the bytes over in the caller's thread.
    device_->set_device_path(comm_device_path(profile_));
    // The profile counts in seconds and the device in milliseconds: 5 becomes 5000.
    device_->set_connect_timeout_ms(profile_.CommConnectTimeout * 1000);
    device_->set_receive_queue_size(profile_.InBuffer);
    device_->set_send_queue_size(send_queue_bytes);
    if (is_comm_baud_rate(profile_.CommBaudRate))
        device_->set_baud_rate(profile_.CommBaudRate);
    if (profile_.CommDataBits == 7 || profile_.CommDataBits == 8)
        device_->set_data_bits(profile_.CommDataBits);
    if (profile_.CommParity == QLatin1String("O"))
        device_->set_parity(Parity::Odd);
    else if (profile_.CommParity == QLatin1String("E"))
        device_->set_parity(Parity::Even);
    else if (profile_.CommParity == QLatin1String("N"))
        device_->set_parity(Parity::None);
    if (profile_.CommStopBits == 1 || profile_.CommStopBits == 2)
        device_->set_stop_bits(profile_.CommStopBits);
}

// Needs an open device. A handshake mode without settings counts as success and leaves the lines
// alone. The first refusal ends the work, and what was set before it is not undone, so the caller
// decides what happens to the port.
bool CommPort::comm_settings_when_open() {
    const std::optional<HandshakeSettings> hs = handshake_settings(profile_.CommHandshake);
    if (!hs)
        return true;
    const FlowControl& f = hs->flow;
    SerialDevice& d = *device_;
    const bool fields = d.set_out_cts_flow(f.out_cts_flow) && d.set_out_dsr_flow(f.out_dsr_flow) &&
                        d.set_dtr_control(f.dtr_control) && d.set_rts_control(f.rts_control) &&
                        d.set_xon_xoff_out(f.xon_xoff_out) && d.set_xon_xoff_in(f.xon_xoff_in) &&
                        d.set_dsr_sensitivity(f.dsr_sensitivity) &&
                        d.set_continue_after_xoff(f.continue_after_xoff);
    if (!fields)
        return false;
    // The line actions follow the flow fields, so the mode's RTS and DTR control is already in
    // force when the lines are raised.
    if (hs->act_as_if_xon && !d.act_as_if_xon_received())
        return false;
    if (hs->rts_on && !d.set_rts_on())
        return false;
    if (hs->dtr_on && !d.set_dtr_on())
        return false;
    // The lamp changes only after the driver has accepted everything.
    if (hs->lamp_red)
        status_.led(false);
    return true;
}

void CommPort::InitComm() {
    comm_settings_when_closed();
    open_tried_ = true;
    const bool ok = device_->open() && comm_settings_when_open();
    if (!ok) {
        if (state_.suppress_port_error)
            state_.suppress_port_error = false;
        else if (state_.settings_ready && !open_errors_quiet_)
            show_open_error();
        status_.set_settings_line(T("T_NOT_CONNECTED"));
        comm_ready();
        return;
    }
    if (!state_.auto_serve)
        comm_ready();
    display_comm_settings_line();
}

bool CommPort::open_quietly() {
    if (device_->is_open())
        return true;
    device_->set_monitored_events(device_->monitored_events() | SerialEvent::CharactersReceived |
                                  SerialEvent::EventCharacter);
    if (profile_.CommHandshake == 3)
        device_->set_dtr_on();
    comm_settings_when_closed();
    open_tried_ = true;
    if (!device_->open())
        return false;
    if (!comm_settings_when_open()) {
        device_->close();
        return false;
    }
    display_comm_settings_line();
    comm_ready();
    return true;
}

// Reads the error the device holds from the failed opening, so call it before the device is used
// again.
void CommPort::show_open_error() {
    const QString title =
        T("T_CANNOT_INITIALIZE_SERIAL_PORT") + QStringLiteral(": ") + port_name("Comm ");
    const QString body = QStringLiteral("Error ") + QString::number(device_->error_code()) +
                         QStringLiteral(": ") + device_->error_text();
    messenger_.show_message(title, body, MT_INFO);
}

void CommPort::comm_ready() {
    if (device_->is_open()) {
        status_.note(port_name("COM") + QLatin1Char(' ') + T("T_READY"));
        if (lamp_off_while_closed_) {
            // As at start: clear to send, unless the machine's CTS says otherwise.
            lamp_off_while_closed_ = false;
            const bool cts_mode = profile_.CommHandshake == 4 || profile_.CommHandshake == 5;
            status_.led(!cts_mode || check_CTS());
        }
        return;
    }
    // Before the first try to open it (a profile read just before its port is opened,
    // which presses Stop) there is nothing to say about the port yet.
    if (!open_tried_)
        return;
    status_.note(T("T_CANNOT_INITIALIZE_SERIAL_PORT") + QStringLiteral(": ") + port_name("Comm ") +
                 network_reason());
    // Nothing can be sent on a port that is not open: the lamp does not say "clear to send".
    status_.led(false);
    lamp_off_while_closed_ = true;
}

// A device server can fail in more ways than a local port (no answer, refused, the wrong
// mode), and the operator at the machine cannot see the message box of a remote-controlled
// window: the status line says why.
QString CommPort::network_reason() const {
    // An address with a bad port number still counts as network, because the parser sets the kind
    // before it checks the rest.
    if (!parse_device_address(profile_.CommDevice).is_network() || device_->error_text().isEmpty())
        return {};
    return QStringLiteral(" (") + device_->error_text() + QLatin1Char(')');
}

void CommPort::display_comm_settings_line() {
    const SerialDevice& d = *device_;
    status_.set_settings_line(QString::number(d.baud_rate()) + QStringLiteral(" Baud, ") +
                              QString::number(d.data_bits()) + QStringLiteral(" Data Bits, ") +
                              QString::number(d.stop_bits()) + QStringLiteral(" Stop Bits, ") +
                              format_name(profile_.PunchType) + QStringLiteral(", ") +
                              parity_name(d.parity()) + QStringLiteral(", ") + port_name("Com"));
}

// Meant to be called again and again during a send. In mode 4, or once a stop is requested, it
// reads nothing and leaves the received bytes where they are.
bool CommPort::check_xon() {
    if (profile_.CommHandshake == 4 || state_.stop_request)
        return state_.clear_to_send;
    if (hooks.read_input) {
        // The character handler reads for the send: XON, XOFF and the reset command
        // reach the send through it.
        hooks.read_input();
        return state_.clear_to_send;
    }
    const QByteArray bytes = device_->read_all();
    if (bytes.isEmpty())
        return state_.clear_to_send;
    // Reads can split a reset command, so the text is collected across calls. The flow-control
    // scan further down looks at the new bytes only, so an old XOFF is not counted twice.
    state_.xon_scan_buffer.append(bytes);

    const QByteArray reset = profile_.ResetCommand.toLatin1();
    // The search waits for a read that brings a line end. With the command RESET, a read of "RES"
    // does nothing, and a following "ET" with a newline completes the match. An empty command is
    // ruled out because every buffer contains an empty string, which would stop the send at the
    // first line.
    if (bytes.contains('\n') && !reset.isEmpty() && state_.xon_scan_buffer.contains(reset)) {
        stop_send_on_reset();
        state_.xon_scan_buffer.clear();
        return state_.clear_to_send;
    }
    // The limit is applied after the reset search, so a command inside one long read is still
    // found before the text goes.
    if (state_.xon_scan_buffer.size() > scan_buffer_limit)
        state_.xon_scan_buffer.clear();

    qsizetype last_xon = -1;
    qsizetype last_xoff = -1;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // The cast keeps bytes above 0x7F from turning negative where char is signed.
        const char word = flow_word(static_cast<unsigned char>(bytes[i]), profile_.PunchType);
        if (word == XON)
            last_xon = i;
        else if (word == XOFF)
            last_xoff = i;
    }
    if (last_xon < 0 && last_xoff < 0)
        return state_.clear_to_send;
    // The later position wins, and -1 stands for not seen. XOFF at 2 and XON at 5 give true; a
    // lone XOFF at 0 gives -1 > 0, which is false.
    state_.clear_to_send = last_xon > last_xoff;
    status_.led(state_.clear_to_send);
    return state_.clear_to_send;
}

void CommPort::stop_send_on_reset() {
    state_.stop_request = true;
    if (hooks.reset_command)
        hooks.reset_command();
    if (hooks.clear_cancel)
        hooks.clear_cancel();
    // Set a second time because the hooks run other code that may clear the request; the first
    // setting lets that code see the send as stopped.
    state_.stop_request = true;
}

bool CommPort::check_CTS() {
    return !device_->output_held_for_cts();
}

bool CommPort::new_check_CTS() {
    return device_->cts();
}

void CommPort::send_xoff() {
    device_->write(QByteArray(1, profile_.PunchType == FORMAT_EIA ? EIA_XOFF : XOFF));
}

void CommPort::Comm1CTS() {
    if (profile_.CommHandshake != 4 && profile_.CommHandshake != 5)
        return;
    state_.clear_to_send = check_CTS();
    status_.led(state_.clear_to_send);
    // For a by-line send already running, CTS pauses and resumes the loop timer. A send still
    // waiting for CTS is left to the block below.
    if (!state_.wait_for_cts && state_.sending && profile_.SendByLine == 1) {
        if (hooks.set_loop_timer)
            hooks.set_loop_timer(state_.clear_to_send);
    }
    if (state_.wait_for_cts && state_.clear_to_send) {
        // Cleared before the hook runs, so another CTS change during the start cannot start the
        // send twice.
        state_.wait_for_cts = false;
        if (state_.editor_feed) {
            if (hooks.start_editor_feed)
                hooks.start_editor_feed();
        } else {
            // Set before the hook, so start_send already finds the send marked as running. The
            // editor feed leaves the flag as it is.
            state_.sending = true;
            if (hooks.start_send)
                hooks.start_send();
        }
    }
}

void CommPort::Comm1Error(int errors) {
    for (const QString& text : line_error_texts(errors))
        status_.note(text);
}

// The device went away under the program (adapter unplugged, other end hung up). The
// port is closed already; say so, and leave it closed until the next opening finds the
// device again.
void CommPort::Comm1Lost() {
    // The loss is reported through the same texts as a line error; a network port adds its reason
    // below.
    Comm1Error(LineError::IoError);
    const QString reason = network_reason();
    if (!reason.isEmpty())
        status_.note(port_name("Comm ") + reason);
    status_.set_settings_line(T("T_NOT_CONNECTED"));
}
