/*
 * Implements the part of a serial port that does not depend on the device behind it. Public calls
 * check that the port is open, refuse what the flow control forbids, and pass the work to the do_
 * methods of a subclass. The subclass reports back through the report_ methods, which filter by
 * the monitored events and feed deliver(), where one event at a time goes out as a signal. open()
 * begins a session, and close() or report_lost() ends it and discards the events still held back.
 */
#include "serial/serial_device.h"

#include <QPointer>

#include <cerrno>
#include <cstring>

SerialDevice::SerialDevice(QObject* parent) : QObject(parent) {}

SerialDevice::~SerialDevice() = default;

// The start bit is the leading 1. Eight data bits, no parity and one stop bit give 1 + 8 + 0 + 1 =
// 10, so 9600 baud carries 960 characters a second.
int SerialDevice::bits_per_character() const {
    return 1 + data_bits_ + (parity_ == Parity::None ? 0 : 1) + stop_bits_;
}

// The new fields are stored first because do_apply_flow_control() takes no argument and has to
// find them in flow_control(). If it fails, the old fields return, so flow_ keeps describing what
// was last accepted. On a closed port the change is only stored.
bool SerialDevice::update_flow(const FlowControl& next) {
    const FlowControl before = flow_;
    flow_ = next;
    if (!open_ || flow_ == before)
        return true;
    if (do_apply_flow_control())
        return true;
    flow_ = before;
    return false;
}

bool SerialDevice::set_out_cts_flow(bool on) {
    return set_flow_field(&FlowControl::out_cts_flow, on);
}

bool SerialDevice::set_out_dsr_flow(bool on) {
    return set_flow_field(&FlowControl::out_dsr_flow, on);
}

bool SerialDevice::set_dtr_control(LineControl control) {
    return set_flow_field(&FlowControl::dtr_control, control);
}

bool SerialDevice::set_rts_control(LineControl control) {
    return set_flow_field(&FlowControl::rts_control, control);
}

bool SerialDevice::set_xon_xoff_out(bool on) {
    return set_flow_field(&FlowControl::xon_xoff_out, on);
}

bool SerialDevice::set_xon_xoff_in(bool on) {
    return set_flow_field(&FlowControl::xon_xoff_in, on);
}

bool SerialDevice::set_dsr_sensitivity(bool on) {
    return set_flow_field(&FlowControl::dsr_sensitivity, on);
}

bool SerialDevice::set_continue_after_xoff(bool on) {
    return set_flow_field(&FlowControl::continue_after_xoff, on);
}

bool SerialDevice::open() {
    if (open_)
        close();
    error_code_ = 0;
    error_text_.clear();
    lost_ = false;
    pending_.clear();
    // A loss report still queued from an earlier session compares its number with this one and
    // drops itself.
    ++session_;
    if (!do_open())
        return false;
    open_ = true;
    return true;
}

void SerialDevice::close() {
    // Cleared even if the port is already closed, as it is after a loss; from here on write()
    // returns 0 again instead of -1.
    lost_ = false;
    if (!open_)
        return;
    // Must precede do_close(): a loss reported during the shutdown then finds the port closed and
    // is ignored.
    open_ = false;
    pending_.clear(); // events of this session are stale now
    do_close();
}

bool SerialDevice::purge_read_write() {
    if (!open_) {
        set_error(EBADF);
        return false;
    }
    return do_purge(true, true);
}

bool SerialDevice::purge_read() {
    if (!open_) {
        set_error(EBADF);
        return false;
    }
    return do_purge(true, false);
}

bool SerialDevice::purge_for_new_input() {
    if (!open_) {
        set_error(EBADF);
        return false;
    }
    // Asks the device directly, since output_held_for_xoff() would answer false whenever
    // xon_xoff_out is off.
    const bool held = do_output_held_for_xoff();
    return do_purge(true, held);
}

bool SerialDevice::drain_output() {
    if (!open_)
        return true;
    // Held output cannot leave by waiting, so the answer is false at once and do_drain_output() is
    // not entered.
    if (output_held_for_cts() || do_output_held_for_xoff())
        return false;
    return do_drain_output();
}

bool SerialDevice::set_dtr_on() {
    if (!open_) {
        set_error(EBADF);
        return false;
    }
    if (flow_.dtr_control == LineControl::Handshake) {
        set_error(EINVAL, QStringLiteral("DTR is under handshake control"));
        return false;
    }
    return do_set_dtr(true);
}

bool SerialDevice::set_rts_on() {
    if (!open_) {
        set_error(EBADF);
        return false;
    }
    if (flow_.rts_control == LineControl::Handshake) {
        set_error(EINVAL, QStringLiteral("RTS is under handshake control"));
        return false;
    }
    return do_set_rts(true);
}

bool SerialDevice::act_as_if_xon_received() {
    if (!open_) {
        set_error(EBADF);
        return false;
    }
    return do_act_as_if_xon_received();
}

bool SerialDevice::reset_device() {
    if (!open_) {
        set_error(EBADF);
        return false;
    }
    return do_reset_device();
}

qint64 SerialDevice::write(const QByteArray& bytes) {
    return write_with(bytes, nullptr);
}

qint64 SerialDevice::write(const QByteArray& bytes, const WriteControl& control) {
    return write_with(bytes, &control);
}

// A write made from inside another one's wait (a handler that answers the machine) has
// its own control, or none; the outer write's is back when it returns.
qint64 SerialDevice::write_with(const QByteArray& bytes, const WriteControl* control) {
    if (!open_)
        return lost_ ? -1 : 0;
    if (bytes.isEmpty())
        return 0;
    // The slot refers to the member itself, while outer keeps a copy of the pointer it held. The
    // destructor puts that back on every way out. If a write with control A runs a handler that
    // makes a plain write, the inner one sees null and the outer one sees A again.
    struct Scope {
        const WriteControl*& slot;
        const WriteControl* outer;
        ~Scope() { slot = outer; }
    } scope{write_control_, write_control_};
    write_control_ = control;
    return do_write(bytes.constData(), bytes.size());
}

QByteArray SerialDevice::read_all() {
    if (!open_)
        return {};
    return do_read_all();
}

bool SerialDevice::output_held_for_cts() const {
    return open_ && flow_.out_cts_flow && !do_cts();
}

bool SerialDevice::output_held_for_xoff() const {
    return open_ && flow_.xon_xoff_out && do_output_held_for_xoff();
}

bool SerialDevice::cts() const {
    return open_ && do_cts();
}

void SerialDevice::set_error(int code) {
    set_error(code, QString::fromLocal8Bit(std::strerror(code)));
}

void SerialDevice::set_error(int code, const QString& text) {
    error_code_ = code;
    error_text_ = text;
}

// Filtering happens on arrival: an unmonitored event is never queued, and a later change of the
// monitored set does not affect events already waiting.
void SerialDevice::report_received(int count) {
    if (monitored_ & SerialEvent::CharactersReceived)
        deliver(Kind::Received, count);
}

void SerialDevice::report_event_character() {
    if (monitored_ & SerialEvent::EventCharacter)
        deliver(Kind::EventChar, 0);
}

void SerialDevice::report_cts(bool on) {
    if (monitored_ & SerialEvent::CtsChanged)
        deliver(Kind::Cts, on);
}

void SerialDevice::report_dsr(bool on) {
    if (monitored_ & SerialEvent::DsrChanged)
        deliver(Kind::Dsr, on);
}

void SerialDevice::report_line_error(int errors) {
    if ((monitored_ & SerialEvent::LineErrors) && errors)
        deliver(Kind::Errors, errors);
}

void SerialDevice::report_transmit_queue_empty() {
    if (monitored_ & SerialEvent::TransmitQueueEmpty)
        deliver(Kind::TxEmpty, 0);
}

// A loss is not subject to the monitored events. The port is marked closed before do_close(), so a
// second report from inside it returns at once, and the error is set afterwards so that the
// shutdown cannot overwrite it. The queued call has this object as its context, so Qt discards it
// if the object is destroyed first.
void SerialDevice::report_lost(int code) {
    if (!open_)
        return;
    open_ = false;
    pending_.clear();
    do_close();
    lost_ = true;
    set_error(code);
    const unsigned session = session_;
    QMetaObject::invokeMethod(
        this,
        [this, session, code] {
            if (session == session_)
                deliver(Kind::Lost, code);
        },
        Qt::QueuedConnection);
}

// The outermost call emits its event and then empties the queue, including what handlers add
// meanwhile; nested calls only append. Merging looks at the last entry alone, which keeps the
// order: Received 3 then Received 5 become one event of 8, but with a Cts between them all three
// stay separate.
void SerialDevice::deliver(Kind kind, int value) {
    if (delivering_) {
        // Reports of received characters only say "look again": one is enough.
        if (kind == Kind::Received && !pending_.empty() && pending_.back().kind == kind)
            pending_.back().value += value;
        else
            pending_.push_back({kind, value});
        return;
    }
    // A handler may delete this object, so no member is touched after an emit without checking
    // this pointer.
    QPointer<SerialDevice> self(this);
    delivering_ = true;
    // Clears the flag even if a handler throws; otherwise all later events would be queued and not
    // emitted.
    struct Release {
        QPointer<SerialDevice>& self;
        ~Release() {
            if (self)
                self->delivering_ = false;
        }
    } release{self};
    emit_event({kind, value});
    while (self && !pending_.empty()) {
        // Copied and removed before the emit, because the handler may append to the queue or clear
        // it by closing the port, which would invalidate a reference into it.
        const Pending next = pending_.front();
        pending_.erase(pending_.begin());
        emit_event(next);
    }
    if (!self)
        return;
    // Cleared before events_resumed(), so that what it reports is delivered directly instead of
    // being left in the queue.
    delivering_ = false;
    events_resumed();
}

// The one int holds a count, a line state or error bits, depending on the kind. The code of a loss
// is not passed on; a handler reads it from error_code().
void SerialDevice::emit_event(const Pending& event) {
    switch (event.kind) {
    case Kind::Received:
        Q_EMIT characters_received(event.value);
        break;
    case Kind::EventChar:
        Q_EMIT event_character_received();
        break;
    case Kind::Cts:
        Q_EMIT cts_changed(event.value != 0);
        break;
    case Kind::Dsr:
        Q_EMIT dsr_changed(event.value != 0);
        break;
    case Kind::Errors:
        Q_EMIT line_error(event.value);
        break;
    case Kind::TxEmpty:
        Q_EMIT transmit_queue_empty();
        break;
    case Kind::Lost:
        Q_EMIT device_lost();
        break;
    }
}
