/*
 * Drives a serial port behind a device server, as the RFC 2217 client on top of a TCP connection.
 * start_session negotiates the Telnet options, sends the line settings and waits for their
 * confirmation. The answers come in through decode, which splits commands from data and gives them
 * to take_command; that keeps the state of each option and passes COM port payloads on to
 * take_com_port, which stores confirmations and modem lines and reports changes. DTR, RTS and flow
 * control requests go out through send_control, which sends nothing until the COM port option is
 * enabled.
 */
#include "serial/rfc2217_serial_device.h"

#include "serial/rfc2217.h"

#include <cerrno>

namespace {

using namespace Telnet;

bool this_end_offers(unsigned char option) {
    return option == OPT_BINARY || option == OPT_SUPPRESS_GO_AHEAD || option == OPT_COM_PORT;
}

// The COM port option is missing here because this end is its client: a far end that offers it
// with WILL is answered DONT.
bool far_end_may(unsigned char option) {
    return option == OPT_BINARY || option == OPT_SUPPRESS_GO_AHEAD;
}

unsigned char parity_value(Parity p) {
    switch (p) {
    case Parity::Odd:
        return ComPort::PARITY_ODD;
    case Parity::Even:
        return ComPort::PARITY_EVEN;
    case Parity::None:
        // Leaves the switch for the return below, so a value outside the enumeration is also sent
        // as no parity.
        break;
    }
    return ComPort::PARITY_NONE;
}

// Takes the byte of a confirmation, which can be anything from 0 to 255, so an unknown value is
// shown by its number, as in "parity 4".
QString parity_text(int value) {
    switch (value) {
    case ComPort::PARITY_NONE:
        return QStringLiteral("no parity");
    case ComPort::PARITY_ODD:
        return QStringLiteral("odd parity");
    case ComPort::PARITY_EVEN:
        return QStringLiteral("even parity");
    default:
        return QStringLiteral("parity ") + QString::number(value);
    }
}

QString seconds_text(int ms) {
    // Three significant digits: 2500 ms reads "2.5 s", 12345 ms reads "12.3 s".
    return QString::number(ms / 1000.0, 'g', 3) + QStringLiteral(" s");
}

} // namespace

Rfc2217SerialDevice::Rfc2217SerialDevice(QObject* parent) : TcpSerialDevice(parent) {}

Rfc2217SerialDevice::~Rfc2217SerialDevice() = default;

void Rfc2217SerialDevice::ask(unsigned char verb, unsigned char option) {
    // WILL and WONT speak about this end, DO and DONT about the far end, so each pair has its own
    // table. The mark set here lets take_command recognise the reply as an answer and not send
    // another one back.
    OptionState& st = (verb == WILL || verb == WONT) ? local_[option] : remote_[option];
    st.asked = true;
    send_now(negotiation(verb, option));
}

// The line goes to the profile's settings before the port counts as open, and the device
// server must confirm each one as asked: a control fed at a rate it does not expect
// receives garbage, so a device server that cannot take the rate is an opening error, not
// a surprise in the middle of a program.
bool Rfc2217SerialDevice::start_session() {
    // Everything learned from an earlier connection is dropped first. A confirmation left over in
    // baud_ack_ or value_ack_ would otherwise pass for an answer to the settings sent below.
    decoder_.reset();
    local_ = {};
    remote_ = {};
    baud_ack_.reset();
    value_ack_.fill(-1);
    modem_state_ = 0;
    modem_known_ = false;
    bad_answers_ = 0;

    // Both waits below get this time in full, so with 5000 ms the two together can take 10 s.
    const int timeout = connect_timeout_ms();
    ask(WILL, OPT_BINARY);
    ask(DO, OPT_BINARY);
    ask(WILL, OPT_SUPPRESS_GO_AHEAD);
    ask(DO, OPT_SUPPRESS_GO_AHEAD);
    ask(WILL, OPT_COM_PORT);
    // Refers to the entry itself, which take_command updates while wait_until runs, so the
    // condition sees the answer. Only this option is waited for; the replies about binary
    // transmission and go-ahead do not hold up the opening.
    const OptionState& com = local_[OPT_COM_PORT];
    if (!wait_until([&com] { return com.enabled || com.refused; }, timeout)) {
        // wait_until also gives up when the connection is lost, so that case is told apart from a
        // silent device server before a time-out is reported.
        if (connection_gone()) {
            fail_with(ECONNRESET, QStringLiteral("the device server closed the connection "
                                                 "before it answered the COM port option"));
            return false;
        }
        fail_with(ETIMEDOUT, QStringLiteral("no answer to the COM port option (RFC 2217) within ") +
                                 seconds_text(timeout) +
                                 QStringLiteral("; is the port in RFC 2217 mode?"));
        return false;
    }
    if (com.refused) {
        fail_with(EPROTONOSUPPORT,
                  QStringLiteral("the device server refused the COM port option (RFC 2217); "
                                 "the port is not in RFC 2217 mode"));
        return false;
    }

    // The chain stops at the first send that fails, and the wait for confirmations is then
    // skipped. It must come after the COM port option is enabled, because do_apply_flow_control
    // would otherwise report success without sending anything.
    const bool sent =
        send_com_port(ComPort::baud_command(std::uint32_t(baud_rate()))) &&
        send_com_port(ComPort::command(ComPort::SET_DATASIZE, (unsigned char)data_bits())) &&
        send_com_port(ComPort::command(ComPort::SET_PARITY, parity_value(parity()))) &&
        send_com_port(ComPort::command(ComPort::SET_STOPSIZE,
                                       stop_bits() == 2 ? ComPort::STOP_2 : ComPort::STOP_1)) &&
        do_apply_flow_control() &&
        send_com_port(ComPort::command(ComPort::SET_LINESTATE_MASK,
                                       ComPort::LINE_OVERRUN | ComPort::LINE_PARITY |
                                           ComPort::LINE_FRAMING | ComPort::LINE_BREAK)) &&
        send_com_port(ComPort::command(ComPort::SET_MODEMSTATE_MASK,
                                       ComPort::MODEM_CTS | ComPort::MODEM_DSR |
                                           ComPort::MODEM_DELTA_CTS | ComPort::MODEM_DELTA_DSR));
    // Asks only whether the four answers are there, not whether they are right. The entries start
    // at -1 and a received byte is never negative, so even a 0 counts as an answer and is left to
    // the comparison below.
    const auto confirmed = [this] {
        return baud_ack_ && value_ack_[ComPort::SET_DATASIZE] >= 0 &&
               value_ack_[ComPort::SET_PARITY] >= 0 && value_ack_[ComPort::SET_STOPSIZE] >= 0;
    };
    if (!sent || !wait_until(confirmed, timeout)) {
        fail_with(ETIMEDOUT, sent ? QStringLiteral("the line settings were not confirmed within ") +
                                        seconds_text(timeout)
                                  : QStringLiteral("the connection ended while the line was set"));
        return false;
    }

    // All differences are collected so that one message names them together, for example "57600
    // baud instead of 115200, no parity instead of even parity".
    QStringList wrong;
    if (*baud_ack_ != std::uint32_t(baud_rate()))
        wrong << QString::number(*baud_ack_) + QStringLiteral(" baud instead of ") +
                     QString::number(baud_rate());
    if (value_ack_[ComPort::SET_DATASIZE] != data_bits())
        wrong << QString::number(value_ack_[ComPort::SET_DATASIZE]) +
                     QStringLiteral(" data bits instead of ") + QString::number(data_bits());
    if (value_ack_[ComPort::SET_PARITY] != parity_value(parity()))
        wrong << parity_text(value_ack_[ComPort::SET_PARITY]) + QStringLiteral(" instead of ") +
                     parity_text(parity_value(parity()));
    // Must map the stop bits just as the command sent above does, since the device server answers
    // with the code and not with a number of bits.
    const int stop = stop_bits() == 2 ? ComPort::STOP_2 : ComPort::STOP_1;
    if (value_ack_[ComPort::SET_STOPSIZE] != stop)
        wrong << QStringLiteral("stop size ") + QString::number(value_ack_[ComPort::SET_STOPSIZE]) +
                     QStringLiteral(" instead of ") + QString::number(stop);
    if (!wrong.isEmpty()) {
        fail_with(EINVAL,
                  QStringLiteral("the device server set ") + wrong.join(QStringLiteral(", ")));
        return false;
    }
    return true;
}

void Rfc2217SerialDevice::decode(const QByteArray& input, QByteArray& data) {
    std::vector<Command> commands;
    decoder_.feed(input.constData(), input.size(), data, commands);
    // Commands are acted on only after the whole input is decoded, but before the caller gets
    // `data` back: a line error is reported ahead of the data that came in the same input.
    for (const Command& c : commands)
        take_command(c);
}

QByteArray Rfc2217SerialDevice::encode(const char* data, qint64 size) {
    // A data byte of 255 would start a Telnet command, so it has to be escaped; the result can
    // therefore be longer than `size`.
    return escape(QByteArray(data, size));
}

// Option negotiation as a client that offers binary transmission, suppressed go-ahead and
// the COM port option, and lets the device server have binary transmission and suppressed
// go-ahead. A request answered is never answered again, so two ends cannot loop.
void Rfc2217SerialDevice::take_command(const Command& c) {
    switch (c.verb) {
    case DO:
    case DONT: {
        OptionState& st = local_[c.option];
        if (c.verb == DO && this_end_offers(c.option)) {
            // A DO that answers our own WILL finds `asked` set and gets no reply; only a request
            // the far end started is answered.
            if (!st.enabled && !st.asked)
                send_now(negotiation(WILL, c.option));
            st.enabled = true;
            st.asked = false;
        } else if (c.verb == DO) {
            send_now(negotiation(WONT, c.option));
        } else if (st.asked) {
            // The far end turned down our offer. This records the refusal that start_session waits
            // for, and nothing is sent because DONT is already the answer.
            st = OptionState{false, false, true};
        } else if (st.enabled) {
            // An option in use is being withdrawn, which has to be acknowledged. A DONT for one
            // that is neither asked for nor enabled changes nothing and gets no reply.
            st.enabled = false;
            send_now(negotiation(WONT, c.option));
        }
        break;
    }
    case WILL:
    case WONT: {
        OptionState& st = remote_[c.option];
        if (c.verb == WILL && far_end_may(c.option)) {
            if (!st.enabled && !st.asked)
                send_now(negotiation(DO, c.option));
            st.enabled = true;
            st.asked = false;
        } else if (c.verb == WILL) {
            // The refusal is remembered, so a far end that repeats its offer gets a single DONT.
            if (!st.refused) {
                st.refused = true;
                send_now(negotiation(DONT, c.option));
            }
        } else if (st.asked) {
            st = OptionState{false, false, true};
        } else if (st.enabled) {
            st.enabled = false;
            send_now(negotiation(DONT, c.option));
        }
        break;
    }
    case SB:
        if (c.option == OPT_COM_PORT)
            take_com_port(c.payload);
        break;
    default:
        break;
    }
    // Reached after every command, since any of them may carry the option answer or the
    // confirmation that start_session is waiting for.
    wake();
}

void Rfc2217SerialDevice::take_com_port(const QByteArray& p) {
    // Answers carry the command plus 100, so 101 becomes SET_BAUDRATE. An empty payload gives -1
    // and a first byte below 100 a negative number; both end in the default case.
    const int cmd = p.isEmpty() ? -1 : static_cast<unsigned char>(p[0]) - ComPort::SERVER_OFFSET;
    // Without the cast a byte of 128 or more could turn negative where char is signed and spoil
    // the bits above it, as with the last byte of 9600 (0x80).
    const auto byte = [&p](int i) { return static_cast<unsigned char>(p[i]); };
    switch (cmd) {
    case ComPort::SET_BAUDRATE:
        // In this switch a `break` leads to the count of bad answers at the end, while a `return`
        // means the payload was accepted.
        if (p.size() != 5)
            break;
        baud_ack_ = (std::uint32_t(byte(1)) << 24) | (std::uint32_t(byte(2)) << 16) |
                    (std::uint32_t(byte(3)) << 8) | byte(4);
        return;
    case ComPort::SET_DATASIZE:
    case ComPort::SET_PARITY:
    case ComPort::SET_STOPSIZE:
        if (p.size() != 2)
            break;
        value_ack_[cmd] = byte(1);
        return;
    case ComPort::SET_CONTROL:
    case ComPort::SET_LINESTATE_MASK:
    case ComPort::SET_MODEMSTATE_MASK:
    case ComPort::PURGE_DATA:
    case ComPort::SIGNATURE:
        return; // confirmations that need no action
    case ComPort::NOTIFY_LINESTATE: {
        if (p.size() != 2)
            break;
        const int bits = byte(1);
        int errors = 0;
        if (bits & ComPort::LINE_OVERRUN)
            errors |= LineError::Overrun;
        if (bits & ComPort::LINE_PARITY)
            errors |= LineError::Parity;
        if (bits & ComPort::LINE_FRAMING)
            errors |= LineError::Framing;
        if (bits & ComPort::LINE_BREAK)
            errors |= LineError::Break;
        // Bits other than these four leave `errors` at 0, and then nothing is reported.
        if (errors && is_open())
            report_line_error(errors);
        return;
    }
    case ComPort::NOTIFY_MODEMSTATE: {
        if (p.size() != 2)
            break;
        // Until the first notification the lines read as on, as on a port without them.
        const unsigned char before =
            modem_known_ ? modem_state_ : (ComPort::MODEM_CTS | ComPort::MODEM_DSR);
        modem_state_ = byte(1);
        modem_known_ = true;
        // Starting from the assumed 0x30, a first notification of 0x10 reports only DSR going off,
        // and one of 0x30 reports nothing. The state is stored even while the port is not open, so
        // do_cts is right from the start.
        const unsigned char changed = before ^ modem_state_;
        if ((changed & ComPort::MODEM_CTS) && is_open())
            report_cts(modem_state_ & ComPort::MODEM_CTS);
        if ((changed & ComPort::MODEM_DSR) && is_open())
            report_dsr(modem_state_ & ComPort::MODEM_DSR);
        return;
    }
    case ComPort::FLOWCONTROL_SUSPEND:
        set_output_suspended(true);
        return;
    case ComPort::FLOWCONTROL_RESUME:
        set_output_suspended(false);
        return;
    default:
        break;
    }
    ++bad_answers_;
}

bool Rfc2217SerialDevice::send_com_port(const QByteArray& payload) {
    return send_now(subnegotiation(OPT_COM_PORT, payload));
}

bool Rfc2217SerialDevice::send_control(unsigned char value) {
    if (!local_[OPT_COM_PORT].enabled)
        return true; // the session sends the whole state once the option stands
    if (send_com_port(ComPort::command(ComPort::SET_CONTROL, value)))
        return true;
    fail_with(ECONNRESET, QStringLiteral("the connection is gone"));
    return false;
}

bool Rfc2217SerialDevice::do_apply_flow_control() {
    const FlowControl& f = flow_control();
    // Hardware flow control wins when both kinds are set. Outbound is sent before inbound because
    // in RFC 2217 the outbound values can apply to both directions, and the inbound value then
    // settles its own.
    const unsigned char out = f.out_cts_flow   ? ComPort::OUTBOUND_FLOW_HARDWARE
                              : f.xon_xoff_out ? ComPort::OUTBOUND_FLOW_XONXOFF
                                               : ComPort::OUTBOUND_FLOW_NONE;
    const unsigned char in = f.rts_control == LineControl::Handshake
                                 ? ComPort::INBOUND_FLOW_HARDWARE
                             : f.xon_xoff_in ? ComPort::INBOUND_FLOW_XONXOFF
                                             : ComPort::INBOUND_FLOW_NONE;
    if (!send_control(out) || !send_control(in))
        return false;
    // Any DTR setting but Disabled, handshake included, raises the line.
    if (!send_control(f.dtr_control != LineControl::Disabled ? ComPort::DTR_ON : ComPort::DTR_OFF))
        return false;
    if (f.rts_control == LineControl::Handshake)
        return true; // the device server's inbound flow control drives RTS
    return send_control(f.rts_control == LineControl::Enabled ? ComPort::RTS_ON : ComPort::RTS_OFF);
}

bool Rfc2217SerialDevice::do_purge(bool read, bool write) {
    const bool ok = TcpSerialDevice::do_purge(read, write);
    // With neither direction chosen, the selection below would fall through to PURGE_TRANSMIT.
    if (!read && !write)
        return ok;
    const unsigned char which = read && write ? ComPort::PURGE_BOTH
                                : read        ? ComPort::PURGE_RECEIVE
                                              : ComPort::PURGE_TRANSMIT;
    // The send stands before `ok` so that the device server is told to purge even when the base
    // class's purge failed.
    return send_com_port(ComPort::command(ComPort::PURGE_DATA, which)) && ok;
}

bool Rfc2217SerialDevice::do_set_dtr(bool on) {
    return send_control(on ? ComPort::DTR_ON : ComPort::DTR_OFF);
}

bool Rfc2217SerialDevice::do_set_rts(bool on) {
    return send_control(on ? ComPort::RTS_ON : ComPort::RTS_OFF);
}

bool Rfc2217SerialDevice::do_cts() const {
    return !modem_known_ || (modem_state_ & ComPort::MODEM_CTS);
}
