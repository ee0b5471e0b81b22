#include "transfer/line_writer.h"

#include "core/main_state.h"
#include "core/views.h"
#include "core/window_controls.h"
#include "i18n/text_table.h"
#include "serial/comm_port.h"
#include "serial/event_wait.h"
#include "settings/machine_profile.h"
#include "transfer/line_preparation.h"
#include "transfer/send_wait.h"
#include "transfer/transfer_context.h"
#include "transfer/transfer_events.h"

#include <algorithm>

LineWriter::LineWriter(TransferContext& ctx, TransferEvents& events, SendWait& wait)
    : ctx_(ctx), events_(events), wait_(wait) {}

bool LineWriter::uses_xon_xoff() const {
    const int mode = ctx_.profile.CommHandshake;
    return mode == 0 || mode == 2;
}

bool LineWriter::uses_cts() const {
    const int mode = ctx_.profile.CommHandshake;
    return mode == 4 || mode == 5;
}

bool LineWriter::prepare(QByteArrayView line) {
    if (!prepare_line(line, ctx_.profile, prepared_))
        return false;
    // The start notice waits for the second line, so a one-line program never shows it.
    if (++ctx_.state.lines_sent == 2)
        events_.start_sending();
    return true;
}

bool LineWriter::stop_asked() {
    // The key is taken out of the queue even when the stop is set already, so that an
    // Escape pressed now does not linger and cancel the next send.
    const bool escape = escape_check && escape_check();
    return escape || ctx_.state.stop_request || (abandoned && abandoned());
}

int LineWriter::cancel(int result) {
    // An abandoned send leaves the window to whoever took the port over; the engine
    // reports its end.
    if (abandoned && abandoned())
        return LINE_CANCELLED;
    ctx_.status.note(T("T_SEND_CANCELLED"));
    ctx_.controls.enable_buttons();
    return result;
}

// Reads the machine's replies before a byte goes out; while the last word was XOFF, waits
// for XON. False when the send was stopped meanwhile.
bool LineWriter::hold_for_xon() {
    // What the machine sent may stop the send (its reset command): then not even the
    // byte about to go is written.
    ctx_.comm.check_xon();
    if (stopped())
        return false;
    while (!ctx_.state.clear_to_send) {
        // A machine that held the send and then went away will never release it.
        if (stop_asked() || port_lost())
            return false;
        wait_.hold();
        ctx_.comm.check_xon();
        if (stopped())
            return false;
    }
    return true;
}

bool LineWriter::port_lost() const {
    return ctx_.comm.device().was_lost();
}

bool LineWriter::stopped() const {
    return ctx_.state.stop_request || (abandoned && abandoned());
}

void LineWriter::begin_send() {
    lamp_known_ = false;
    const SerialDevice& device = ctx_.comm.device();
    paced_ = device.is_open() && device.paces_writes();
    quiet_ = paced_ && device.moves_data_without_events();
    if (paced_) {
        pace_.set_line(device.baud_rate(), device.bits_per_character());
        pace_.reset();
    }
}

void LineWriter::written_elsewhere(int count) {
    if (paced_ && count > 0)
        pace_.written(monotonic_ns(), count);
}

// Modes 0 and 2, before a burst: hold while the machine's last word was XOFF, then wait
// until the line can take a byte. The machine's replies are read again after every wait,
// so what it sent meanwhile is seen before anything goes. False when the send was stopped
// meanwhile.
bool LineWriter::clear_for_byte() {
    for (;;) {
        if (!hold_for_xon())
            return false;
        if (!paced_)
            return true;
        const std::int64_t ns = pace_.wait_ns(monotonic_ns());
        if (ns <= 0)
            return true;
        wait_.line_wait(ns, quiet_);
    }
}

// How many of the `left` bytes go in the next write. On a paced port, as many as the
// line's lead has room for now (at least one: when it has none, the port's own write waits
// for the wire); one at a time where each byte needs a look at the CTS line.
qsizetype LineWriter::burst(qsizetype left) const {
    if (!paced_ || uses_cts())
        return 1;
    return std::clamp<qsizetype>(
        pace_.writable_now(monotonic_ns(), int(std::min<qsizetype>(left, 1 << 20))), 1, left);
}

bool LineWriter::read_cts() {
    const bool cts = ctx_.comm.check_CTS();
    ctx_.state.clear_to_send = cts;
    if (!lamp_known_ || cts != lamp_) {
        lamp_known_ = true;
        lamp_ = cts;
        ctx_.status.led(cts);
    }
    return cts;
}

bool LineWriter::write_bytes(const char* data, qsizetype count) {
    const bool ok = ctx_.comm.device().write(QByteArray::fromRawData(data, count)) >= 0;
    // Stamped after the write returns, so the copy of the clock never runs ahead of the
    // port's own.
    if (paced_)
        pace_.written(monotonic_ns(), int(count));
    return ok;
}

int LineWriter::punch_line_chars(QByteArrayView line) {
    if (!prepare(line))
        return LINE_DONE;
    // The size is read again at every burst: a nested send (started from the event loop
    // while this one waits) reuses the buffer, and must not make this loop read past it.
    for (qsizetype i = 0; i < prepared_.size();) {
        // Pending events run first, so that whatever they change (an XOFF, a stop) is
        // seen by the checks below before the byte goes.
        wait_.keep_alive();
        if (stop_asked())
            return cancel(LINE_DONE);
        if (uses_cts()) {
            // The last line is finished even without CTS, so that a send never waits
            // forever on a machine that dropped CTS at the end of the program.
            while (!read_cts() && !ctx_.state.last_line) {
                if (stop_asked())
                    return cancel(LINE_CANCELLED);
                if (port_lost())
                    return LINE_WRITE_FAILED;
                wait_.hold();
            }
        }
        // A port lost while the machine held the send ends it as a failed write would.
        if (uses_xon_xoff() && !clear_for_byte())
            return port_lost() ? LINE_WRITE_FAILED : cancel(LINE_CANCELLED);
        // A failed write ends the line at once: the port is gone, the rest would fail too.
        // A character delay follows each byte on its own.
        const qsizetype n = ctx_.profile.PunchWait > 0 ? 1 : burst(prepared_.size() - i);
        if (!write_bytes(prepared_.constData() + i, n))
            return LINE_WRITE_FAILED;
        i += n;
        wait_.pause_ms(ctx_.profile.PunchWait);
    }
    return LINE_DONE;
}

int LineWriter::punch_line_line(QByteArrayView line) {
    if (!prepare(line))
        return LINE_DONE;
    while (!stop_asked()) {
        if (uses_cts() && !read_cts()) {
            if (port_lost())
                return LINE_WRITE_FAILED;
            wait_.hold();
            continue;
        }
        if (uses_xon_xoff() && !hold_for_xon())
            return port_lost() ? LINE_WRITE_FAILED : cancel(LINE_CANCELLED);
        if (!uses_xon_xoff()) {
            // The driver or nobody holds the line back: one write for the whole line.
            if (ctx_.comm.device().write(prepared_) < 0)
                return LINE_WRITE_FAILED;
        } else {
            for (qsizetype i = 0; i < prepared_.size();) {
                wait_.keep_alive();
                if (i > 0 && stop_asked())
                    return cancel(LINE_DONE);
                if (!clear_for_byte())
                    return port_lost() ? LINE_WRITE_FAILED : cancel(LINE_CANCELLED);
                const qsizetype n = burst(prepared_.size() - i);
                if (!write_bytes(prepared_.constData() + i, n))
                    return LINE_WRITE_FAILED;
                i += n;
            }
        }
        wait_.pause_ms(ctx_.profile.PunchWait);
        return LINE_DONE;
    }
    return cancel(LINE_DONE);
}
