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
    : ctx_(ctx), events_(events), wait_(wait) {
    control_.stop = [this] { return stop_asked(); };
    hand_over_control_.stop = control_.stop;
    hand_over_control_.hand_over_when_held = true;
}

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
    if (despite_stop_)
        return drain_given_up();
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
    if (!ctx_.state.clear_to_send)
        events_.held_by_xoff();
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

bool LineWriter::drain_given_up() const {
    // A machine that holds the line meanwhile does not wait for the rest: it is dropped,
    // as any stop drops it, rather than kept waiting for an XON past the operator's stop.
    return (abandoned && abandoned()) || !ctx_.state.clear_to_send;
}

bool LineWriter::stopped() const {
    if (despite_stop_)
        return drain_given_up();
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
    // A newer send takes the line: whatever an abandoned one left with the pacer is
    // dropped, and a frame of that send still waiting finds it is no longer current.
    ++shared_send_;
    SerialDevice& port = ctx_.comm.device();
    shared_ = quiet_ && port.shares_pacing() && ctx_.profile.CommHandshake == 0;
    if (port.shares_pacing())
        port.pacer_cancel();
    shared_seen_ = port.pacer_progress().written;
    shared_unreported_.clear();
    shared_ahead_ = false;
}

void LineWriter::report_shared(const LinePacer::Progress& p) {
    const std::int64_t fresh =
        std::min<std::int64_t>(p.written - shared_seen_, shared_unreported_.size());
    shared_seen_ = p.written;
    if (fresh <= 0)
        return;
    events_.crossed(TransferKind::Send, QByteArrayView(shared_unreported_).first(fresh));
    shared_unreported_.remove(0, fresh);
}

void LineWriter::drop_shared() {
    SerialDevice& port = ctx_.comm.device();
    port.pacer_cancel();
    report_shared(port.pacer_progress());
    shared_unreported_.clear();
}

int LineWriter::send_shared(const QByteArray& bytes) {
    if (!shared_ahead_)
        return wait_shared(bytes, 0);
    // Ahead: the line returns at once while the pacer has room; past the high mark the
    // writer sleeps until the pacer is down to the low one.
    const LinePacer::Progress p = ctx_.comm.device().pacer_progress();
    return wait_shared(bytes, p.unwritten + bytes.size() <= shared_ahead_high ? shared_ahead_high
                                                                              : shared_ahead_low);
}

int LineWriter::finish_shared(bool despite_stop) {
    if (!shared_ || !shared_ahead_)
        return LINE_DONE;
    despite_stop_ = despite_stop;
    const int result = wait_shared(QByteArray(), 0);
    despite_stop_ = false;
    return result;
}

void LineWriter::drop_shared_of(unsigned send) {
    if (shared_ && send == shared_send_)
        drop_shared();
}

void LineWriter::drop_shared_ahead() {
    if (shared_ && shared_ahead_)
        drop_shared();
}

int LineWriter::wait_shared(const QByteArray& bytes, qsizetype leave) {
    SerialDevice& port = ctx_.comm.device();
    const unsigned send = shared_send_;
    bool queued = false;
    for (;;) {
        // A newer send has the pacer now: not a byte of this one goes out any more.
        if (send != shared_send_)
            return cancel(LINE_CANCELLED);
        if (stop_asked()) {
            drop_shared();
            return cancel(LINE_DONE);
        }
        // The machine's bytes are read here (its XOFF, XON, reset command), and an XOFF
        // holds the send until its XON; the pacer waits meanwhile. While the pacer has
        // seen nothing of the machine there is nothing to read: whatever comes holds the
        // line before its next burst and wakes this loop.
        const bool quiet = ctx_.state.clear_to_send && port.pacer_quiet();
        if (quiet ? stopped() : !hold_for_xon()) {
            if (send == shared_send_)
                drop_shared();
            return port_lost() ? LINE_WRITE_FAILED : cancel(LINE_CANCELLED);
        }
        if (send != shared_send_)
            return cancel(LINE_CANCELLED);
        if (!queued) {
            // Also without bytes (the end of a send): the pacer then tells at `leave`.
            port.pacer_queue(bytes, leave);
            shared_unreported_.append(bytes);
            queued = true;
        }
        port.pacer_resume();
        const LinePacer::Progress p = port.pacer_progress();
        report_shared(p);
        if (p.error != 0 || !port.shares_pacing()) {
            // The port went away under the pacer (or was closed): what is left fails as
            // the port's own write does.
            const QByteArray rest = shared_unreported_;
            drop_shared();
            if (rest.isEmpty())
                return LINE_DONE;
            const Written written = write_bytes(rest.constData(), rest.size());
            if (written == Written::Failed)
                return LINE_WRITE_FAILED;
            return written == Written::Stopped ? after_stopped_write() : LINE_DONE;
        }
        if (p.unwritten <= leave)
            return LINE_DONE;
        wait_.hold();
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

LineWriter::Written LineWriter::write_bytes(const char* data, qsizetype count, bool hand_over) {
    const qint64 n = ctx_.comm.device().write(QByteArray::fromRawData(data, count),
                                              hand_over ? hand_over_control_ : control_);
    // Stamped after the write returns, so the copy of the clock never runs ahead of the
    // port's own.
    if (paced_ && n > 0)
        pace_.written(monotonic_ns(), int(n));
    if (n < 0)
        return Written::Failed;
    events_.crossed(TransferKind::Send, QByteArrayView(data, qsizetype(n)));
    // A closed port takes nothing and the send runs on; a stop ends the write short.
    if (n < count && stopped())
        return Written::Stopped;
    return Written::All;
}

// The port's write ended early, held by the line when the stop came: the send was
// cancelled while it waited for the machine (or the port went away meanwhile).
int LineWriter::after_stopped_write() {
    return port_lost() ? LINE_WRITE_FAILED : cancel(LINE_CANCELLED);
}

int LineWriter::punch_line_chars(QByteArrayView line) {
    if (!prepare(line))
        return LINE_DONE;
    // This line's own bytes (shared, not copied): a nested send started from the event
    // loop while this one waits prepares its lines in prepared_, which then detaches.
    const QByteArray bytes = prepared_;
    // The last line goes on without CTS: a port whose driver holds output for CTS takes
    // it into its queue rather than waiting.
    const bool hand_over = uses_cts() && ctx_.state.last_line;
    for (qsizetype i = 0; i < bytes.size();) {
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
        if (shared_ && ctx_.profile.PunchWait <= 0)
            return send_shared(i == 0 ? bytes : bytes.mid(i));
        // A port lost while the machine held the send ends it as a failed write would.
        if (uses_xon_xoff() && !clear_for_byte())
            return port_lost() ? LINE_WRITE_FAILED : cancel(LINE_CANCELLED);
        // A failed write ends the line at once: the port is gone, the rest would fail too.
        // A character delay follows each byte on its own.
        const qsizetype n = ctx_.profile.PunchWait > 0 ? 1 : burst(bytes.size() - i);
        const Written written = write_bytes(bytes.constData() + i, n, hand_over);
        if (written == Written::Failed)
            return LINE_WRITE_FAILED;
        if (written == Written::Stopped)
            return after_stopped_write();
        i += n;
        wait_.pause_ms(ctx_.profile.PunchWait);
    }
    return LINE_DONE;
}

int LineWriter::punch_line_line(QByteArrayView line) {
    if (!prepare(line))
        return LINE_DONE;
    const QByteArray bytes = prepared_; // this line's own, as by character
    while (!stop_asked()) {
        if (uses_cts() && !read_cts()) {
            if (port_lost())
                return LINE_WRITE_FAILED;
            wait_.hold();
            continue;
        }
        if (uses_xon_xoff() && !hold_for_xon())
            return port_lost() ? LINE_WRITE_FAILED : cancel(LINE_CANCELLED);
        if (shared_) {
            const int result = send_shared(bytes);
            if (result != LINE_DONE)
                return result;
        } else if (!uses_xon_xoff()) {
            // The driver or nobody holds the line back: one write for the whole line.
            const Written written = write_bytes(bytes.constData(), bytes.size());
            if (written == Written::Failed)
                return LINE_WRITE_FAILED;
            if (written == Written::Stopped)
                return after_stopped_write();
        } else {
            for (qsizetype i = 0; i < bytes.size();) {
                wait_.keep_alive();
                if (i > 0 && stop_asked())
                    return cancel(LINE_DONE);
                if (!clear_for_byte())
                    return port_lost() ? LINE_WRITE_FAILED : cancel(LINE_CANCELLED);
                const qsizetype n = burst(bytes.size() - i);
                const Written written = write_bytes(bytes.constData() + i, n);
                if (written == Written::Failed)
                    return LINE_WRITE_FAILED;
                if (written == Written::Stopped)
                    return after_stopped_write();
                i += n;
            }
        }
        wait_.pause_ms(ctx_.profile.PunchWait);
        return LINE_DONE;
    }
    return cancel(LINE_DONE);
}
