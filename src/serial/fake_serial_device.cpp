/*
 * Receive buffer, line levels and simulated failures are plain members that the test side sets and
 * the do_ overrides read or change. A write that is neither held nor paced goes into the log
 * whole; otherwise it loops, passing wait_while_held() before each piece. Events run inside that
 * loop, so the port's state and the writer's stop are looked at again after each wait. The log and
 * the action list outlive close and reopen.
 */
#include "serial/fake_serial_device.h"

#include "serial/event_wait.h"

#include <QCoreApplication>

#include <cerrno>

FakeSerialDevice::FakeSerialDevice(QObject* parent) : SerialDevice(parent) {
    clock_.start();
}

void FakeSerialDevice::inject(const QByteArray& bytes) {
    if (!is_open() || bytes.isEmpty())
        return;
    rx_.append(bytes);
    report_received(int(bytes.size()));
    // The port may have been closed during report_received(), so it is asked again. The search is
    // in the injected bytes, as rx_ may already have been read empty.
    if (is_open() && bytes.contains(event_character()))
        report_event_character();
}

void FakeSerialDevice::set_xoff_held(bool held) {
    xoff_held_ = held;
}

void FakeSerialDevice::set_cts(bool on) {
    // The level is stored on a closed port too, but that change is not reported later: setting the
    // same level again after opening counts as no change.
    const bool changed = on != cts_;
    cts_ = on;
    if (changed && is_open())
        report_cts(on);
}

void FakeSerialDevice::set_dsr(bool on) {
    const bool changed = on != dsr_;
    dsr_ = on;
    if (changed && is_open())
        report_dsr(on);
}

void FakeSerialDevice::inject_line_error(int errors) {
    if (is_open())
        report_line_error(errors);
}

void FakeSerialDevice::lose_device(int code) {
    report_lost(code);
}

QByteArray FakeSerialDevice::written() const {
    QByteArray all;
    for (const Write& w : writes_)
        all.append(w.bytes);
    return all;
}

bool FakeSerialDevice::do_open() {
    actions.append(QStringLiteral("open"));
    // A refused open still appears in the actions, but not in open_count.
    if (open_error_) {
        set_error(open_error_);
        return false;
    }
    ++open_count;
    rx_.clear();
    return true;
}

void FakeSerialDevice::do_close() {
    actions.append(QStringLiteral("close"));
    rx_.clear();
}

bool FakeSerialDevice::do_apply_flow_control() {
    if (flow_error_) {
        set_error(flow_error_);
        return false;
    }
    return true;
}

bool FakeSerialDevice::do_purge(bool read, bool write) {
    actions.append(read && write ? QStringLiteral("purge read+write")
                   : read        ? QStringLiteral("purge read")
                                 : QStringLiteral("purge write"));
    // Only received bytes are dropped; a write purge leaves the log of writes as it is.
    if (read)
        rx_.clear();
    return true;
}

bool FakeSerialDevice::do_set_dtr(bool) {
    actions.append(QStringLiteral("DTR on"));
    return true;
}

bool FakeSerialDevice::do_set_rts(bool) {
    actions.append(QStringLiteral("RTS on"));
    return true;
}

bool FakeSerialDevice::do_act_as_if_xon_received() {
    actions.append(QStringLiteral("XON"));
    xoff_held_ = false;
    return true;
}

bool FakeSerialDevice::do_reset_device() {
    actions.append(QStringLiteral("reset"));
    return true;
}

bool FakeSerialDevice::output_holds() const {
    if (!holds_output_)
        return false;
    const FlowControl& f = flow_control();
    return (f.xon_xoff_out && xoff_held_) || (f.out_cts_flow && !cts_);
}

bool FakeSerialDevice::wait_while_held(bool& timed_out) {
    const std::int64_t start = monotonic_ns();
    bool waited = false;
    while (output_holds()) {
        // A stop counts only once this call has waited, so one already standing at entry does not
        // end the first round.
        if (!is_open() || (waited && write_stopped()))
            return false;
        const WriteControl* control = write_control();
        if (control && control->hand_over_when_held && flow_control().out_cts_flow && !cts_)
            return true; // into the driver's queue; it leaves when CTS comes back
        // The time runs from this call's start, so in a paced write each byte gets the full
        // time-out afresh.
        if (!write_stoppable() &&
            monotonic_ns() - start >= std::int64_t(plain_write_timeout_ms) * 1'000'000) {
            set_error(ETIMEDOUT);
            timed_out = true;
            return false;
        }
        EventWait::next_event(50'000'000);
        waited = true;
    }
    // The hold may end in the same wait that closed the port or stopped the writer, so both are
    // checked once more.
    return is_open() && !(waited && write_stopped());
}

qint64 FakeSerialDevice::do_write(const char* data, qint64 size) {
    if (write_failure_) {
        set_error(EIO);
        return -1;
    }
    if (!holds_output_ && !paced_) {
        writes_.push_back({QByteArray(data, size), clock_.nsecsElapsed()});
        return size;
    }
    qint64 done = 0;
    while (done < size) {
        bool timed_out = false;
        // A time-out or a lost device gives -1 even when earlier bytes went out; a stop or an
        // ordinary close gives the count so far.
        if (!wait_while_held(timed_out))
            return timed_out || was_lost() ? -1 : done;
        const qint64 n = paced_ ? 1 : size - done;
        writes_.push_back({QByteArray(data + done, n), clock_.nsecsElapsed()});
        done += n;
        // Three bytes make two gaps, so between_bytes runs twice. Its count covers the whole log:
        // with 10 bytes logged earlier, the first call gets 11.
        if (paced_ && done < size) {
            // The wire is busy with this byte: what is pending runs meanwhile.
            if (between_bytes)
                between_bytes(qint64(written().size()));
            QCoreApplication::processEvents();
            if (!is_open())
                return was_lost() ? -1 : done;
            if (write_stopped())
                return done;
        }
    }
    return done;
}

QByteArray FakeSerialDevice::do_read_all() {
    QByteArray out;
    out.swap(rx_);
    return out;
}
