/*
 * Each pass of the loop reads the clock once for the steps before the wait: input that is due goes
 * to the session, then come the session's own timing, the limits, the output and the checks for a
 * way out. wait_and_service() sleeps until the nearest deadline and hands what the line brought to
 * handle(), which queues it on the wire with a time stamp. A hang-up is held back in
 * close_pending_, so that the session hears of it after the bytes that came before.
 */
#include "machine_loop.h"

#include "command_input.h"
#include "paced_output.h"
#include "session.h"
#include "wire_input.h"

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// Zero means no signal yet. It is never reset, so a signal that comes during the linger time still
// cuts it short in exit_status().
volatile std::sig_atomic_t g_signal = 0;

void note_signal(int signal) {
    g_signal = signal;
}

// SIGINT and SIGTERM are blocked except inside ppoll(), so they can only interrupt the
// wait and never land between a check of the flag and the wait. Returns the mask to wait
// with.
sigset_t install_signal_handlers() {
    struct sigaction action {};
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGTERM);
    sigprocmask(SIG_BLOCK, &blocked, &previous);
    // The caller may have started this process with the two signals already blocked; taking them
    // out of the wait mask lets them through in ppoll() even then.
    sigdelset(&previous, SIGINT);
    sigdelset(&previous, SIGTERM);
    return previous;
}

// Keeps the earlier of the two moments; an empty `t` means nothing is due and leaves `next` alone.
void consider(std::optional<TimePoint>& next, std::optional<TimePoint> t) {
    if (t && (!next || *t < *next))
        next = t;
}

} // namespace

MachineLoop::MachineLoop(LinePort& port, WireInput& wire, PacedOutput& out, Session& session,
                         const Console& console, int linger_ms, int timeout_ms,
                         long long drop_after, CommandInput* commands)
    : port_(port), wire_(wire), out_(out), session_(session), console_(console),
      linger_ms_(linger_ms), timeout_ms_(timeout_ms), drop_after_(drop_after), commands_(commands) {
}

int MachineLoop::run() {
    const sigset_t wait_mask = install_signal_handlers();
    const TimePoint begin = SimClock::now();
    if (timeout_ms_ > 0)
        timeout_at_ = begin + std::chrono::milliseconds(timeout_ms_);
    session_.start(begin, port_.peer_present());
    for (;;) {
        const TimePoint now = SimClock::now();
        // Input goes first, so that an XOFF that is due by `now` reaches the session before
        // on_time().
        deliver_arrivals(now);
        if (!session_.finished())
            session_.on_time(now);
        enforce_limits(now);
        QString error;
        if (!out_.pump(now, error)) {
            console_.error(error);
            session_.abort(now, "line-error", EXIT_LINE_ERROR);
            return EXIT_LINE_ERROR;
        }
        // Checked after the pump, because bytes just written count towards the limit too.
        if (dropped())
            return EXIT_DROPPED;
        if (const auto status = exit_status(now))
            return *status;
        if (!wait_and_service(wait_mask))
            return failed_status_;
    }
}

void MachineLoop::deliver_arrivals(TimePoint now) {
    // The limit is tested before every byte: with a drop after 100 bytes and 40 written, the
    // session gets 60 and the rest stays in the queue.
    while (!session_.finished() && !drop_due()) {
        const auto arrival = wire_.take(now);
        if (!arrival)
            break;
        session_.on_byte(arrival->byte, arrival->at);
        ++received_;
    }
    // Bytes may still be in flight on the simulated wire when the hang-up is seen, so it waits for
    // an empty queue. A pseudo-terminal can be opened again and the session goes on; a device
    // cannot, so a session that is still running is aborted.
    if (close_pending_ && wire_.empty() && !session_.finished()) {
        close_pending_ = false;
        session_.on_peer_closed(now);
        if (line_gone_ && !session_.finished())
            session_.abort(now, "hangup", EXIT_HUNG_UP);
    }
}

void MachineLoop::enforce_limits(TimePoint now) {
    if (session_.finished())
        return;
    if (g_signal) {
        session_.abort(now, "interrupted", EXIT_LINE_ERROR);
    } else if (timeout_at_ && now >= *timeout_at_) {
        console_.error(QStringLiteral("the session did not end within %1 ms").arg(timeout_ms_));
        session_.abort(now, "timeout", EXIT_TIMEOUT);
    }
}

std::optional<int> MachineLoop::exit_status(TimePoint now) {
    if (!session_.finished())
        return std::nullopt;
    if (g_signal || line_gone_)
        return session_.exit_status();
    // The first call after the end starts the linger time and discards queued input. With a linger
    // of 0 the same call can already return the status, provided the output is empty.
    if (!linger_until_) {
        linger_until_ = now + std::chrono::milliseconds(linger_ms_);
        wire_.clear();
    }
    if (now >= *linger_until_ && out_.empty())
        return session_.exit_status();
    return std::nullopt;
}

bool MachineLoop::drop_due() const {
    return drop_after_ > 0 && received_ + out_.written() >= drop_after_;
}

bool MachineLoop::dropped() {
    if (!drop_due())
        return false;
    port_.drop();
    console_.result(
        QStringLiteral("DROPPED received=%1 sent=%2").arg(received_).arg(out_.written()));
    return true;
}

std::optional<TimePoint> MachineLoop::next_wake_up() const {
    std::optional<TimePoint> next;
    consider(next, wire_.next_arrival());
    consider(next, out_.next_due());
    // These deadlines no longer matter after the end; one that had passed would make every wait
    // zero long and the loop spin through the linger time.
    if (!session_.finished()) {
        consider(next, session_.next_deadline());
        consider(next, timeout_at_);
    }
    consider(next, linger_until_);
    return next;
}

bool MachineLoop::wait_and_service(const sigset_t& wait_mask) {
    std::vector<pollfd> fds;
    port_.add_poll_fds(fds, out_.blocked());
    // Commands are not read after the end, so a waiting one must not be polled either: it would
    // wake ppoll() again and again.
    if (commands_ && !session_.finished())
        commands_->add_poll_fds(fds);
    timespec wait{};
    const timespec* wait_ptr = nullptr;
    const std::optional<TimePoint> next = next_wake_up();
    const TimePoint wait_began = SimClock::now();
    run_delay_.since_last(); // from here on, a late wake-up is the wait's
    if (next) {
        // An overdue deadline gives a zero wait, not a negative one, which ppoll() would reject.
        // 1.5 s becomes tv_sec 1 and tv_nsec 500000000; without a deadline the null pointer waits
        // with no limit.
        const auto left = std::max<SimClock::duration>(*next - wait_began, {});
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        wait.tv_sec = ns / 1'000'000'000;
        wait.tv_nsec = ns % 1'000'000'000;
        wait_ptr = &wait;
    }
    const int ready = ppoll(fds.data(), fds.size(), wait_ptr, &wait_mask);
    // EINTR is no failure: the next pass finds g_signal set and enforce_limits() ends the session.
    if (ready < 0 && errno != EINTR) {
        console_.error(QStringLiteral("waiting on the line failed: %1")
                           .arg(QString::fromLocal8Bit(std::strerror(errno))));
        failed_status_ = EXIT_LINE_ERROR;
        return false;
    }
    if (ready > 0) {
        const TimePoint at = arrived_at(wait_began, next);
        const LinePort::Events events = port_.service(fds);
        if (!events.error.isEmpty()) {
            console_.error(events.error);
            session_.abort(at, "line-error", EXIT_LINE_ERROR);
            failed_status_ = EXIT_LINE_ERROR;
            return false;
        }
        handle(events, at);
        if (commands_)
            for (const QByteArray& line : commands_->service(fds))
                if (!session_.finished())
                    session_.on_command(line, at);
    }
    return true;
}

// Example: the wait began at 100 ms, the read is at 112 and the run-queue delay was 5, so the
// thread was runnable at 107. With a deadline at 110 the input woke it and is stamped 107; with
// one at 105 the timer did, and the stamp is 112. A delay longer than the wait is cut off at
// `wait_began`.
TimePoint MachineLoop::arrived_at(TimePoint wait_began, std::optional<TimePoint> deadline) {
    const TimePoint now = SimClock::now();
    const TimePoint runnable =
        now - std::chrono::duration_cast<SimClock::duration>(run_delay_.since_last());
    // Woken by the timer (its deadline had passed when the thread became runnable): the
    // input may have come during the run-queue wait, so it is stamped when it was read.
    if (deadline && *deadline <= runnable)
        return now;
    // Woken by the input: it was there when the thread became runnable.
    return std::max(wait_began, runnable);
}

void MachineLoop::handle(const LinePort::Events& events, TimePoint at) {
    if (events.writable)
        out_.set_writable();
    if (!session_.finished())
        wire_.push(events.input, at);
    if (events.closed) {
        close_pending_ = true;
        line_gone_ = !port_.is_pty();
    }
    if (!events.opened || session_.finished())
        return;
    if (close_pending_) {
        // Closed and opened again since the last look: the bytes from before the hang-up
        // come first, then the hang-up, then the new opening.
        while (!session_.finished()) {
            // The largest time point also takes bytes whose arrival still lies ahead, since they
            // must not end up behind the new opening.
            const auto arrival = wire_.take(TimePoint::max());
            if (!arrival)
                break;
            session_.on_byte(arrival->byte, arrival->at);
            ++received_;
        }
        close_pending_ = false;
        session_.on_peer_closed(at);
    }
    if (!session_.finished())
        session_.on_peer_opened(at);
}
