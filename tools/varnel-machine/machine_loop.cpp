#include "machine_loop.h"

#include "line_port.h"
#include "paced_output.h"
#include "session.h"
#include "wire_input.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

namespace {

volatile std::sig_atomic_t g_signal = 0;

void note_signal(int signal) {
    g_signal = signal;
}

// SIGINT and SIGTERM are blocked except inside ppoll(), so they can only interrupt the
// wait and never land between a check of the flag and the wait.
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
    sigdelset(&previous, SIGINT);
    sigdelset(&previous, SIGTERM);
    return previous;
}

void consider(std::optional<TimePoint>& next, std::optional<TimePoint> t) {
    if (t && (!next || *t < *next))
        next = t;
}

} // namespace

MachineLoop::MachineLoop(LinePort& port, WireInput& wire, PacedOutput& out, Session& session,
                         const Console& console, int linger_ms, int timeout_ms)
    : port_(port), wire_(wire), out_(out), session_(session), console_(console),
      linger_ms_(linger_ms), timeout_ms_(timeout_ms) {}

int MachineLoop::run() {
    const sigset_t wait_mask = install_signal_handlers();
    const TimePoint begin = SimClock::now();
    std::optional<TimePoint> timeout_at;
    if (timeout_ms_ > 0)
        timeout_at = begin + std::chrono::milliseconds(timeout_ms_);
    std::optional<TimePoint> linger_until;
    bool close_pending = false; // hang-up seen, reported once the bytes before it arrived
    bool line_gone = false;     // a device that hung up: nothing more will come

    session_.start(begin, port_.peer_present());
    for (;;) {
        const TimePoint now = SimClock::now();
        if (!session_.finished()) {
            while (const auto arrival = wire_.take(now)) {
                session_.on_byte(arrival->byte, arrival->at);
                if (session_.finished())
                    break;
            }
            if (close_pending && wire_.empty()) {
                close_pending = false;
                session_.on_peer_closed(now);
                if (line_gone && !session_.finished())
                    session_.abort(now, "hangup", EXIT_HUNG_UP);
            }
        }
        if (!session_.finished())
            session_.on_time(now);
        if (g_signal && !session_.finished())
            session_.abort(now, "interrupted", EXIT_LINE_ERROR);
        if (timeout_at && now >= *timeout_at && !session_.finished()) {
            console_.error(QStringLiteral("the session did not end within %1 ms").arg(timeout_ms_));
            session_.abort(now, "timeout", EXIT_TIMEOUT);
        }
        QString error;
        if (!out_.pump(now, error)) {
            console_.error(error);
            if (!session_.finished())
                session_.abort(now, "line-error", EXIT_LINE_ERROR);
            return EXIT_LINE_ERROR;
        }
        if (session_.finished()) {
            if (g_signal || line_gone)
                return session_.exit_status();
            if (!linger_until) {
                linger_until = now + std::chrono::milliseconds(linger_ms_);
                wire_.clear();
            }
            if (now >= *linger_until && out_.empty())
                return session_.exit_status();
        }

        std::optional<TimePoint> next;
        consider(next, wire_.next_arrival());
        consider(next, out_.next_due());
        consider(next, session_.finished() ? std::nullopt : session_.next_deadline());
        consider(next, session_.finished() ? std::nullopt : timeout_at);
        consider(next, linger_until);

        std::vector<pollfd> fds;
        port_.add_poll_fds(fds, out_.blocked());
        timespec wait{};
        const timespec* wait_ptr = nullptr;
        if (next) {
            const auto ns = std::max<SimClock::duration>(*next - SimClock::now(), {});
            const auto total = std::chrono::duration_cast<std::chrono::nanoseconds>(ns).count();
            wait.tv_sec = total / 1'000'000'000;
            wait.tv_nsec = total % 1'000'000'000;
            wait_ptr = &wait;
        }
        if (fds.empty() && !wait_ptr && line_gone)
            return session_.exit_status();
        const int ready = ppoll(fds.data(), fds.size(), wait_ptr, &wait_mask);
        if (ready < 0 && errno != EINTR) {
            console_.error(QStringLiteral("waiting on the line failed: %1")
                               .arg(QString::fromLocal8Bit(std::strerror(errno))));
            return EXIT_LINE_ERROR;
        }
        if (ready <= 0)
            continue;

        const TimePoint read_at = SimClock::now();
        LinePort::Events events = port_.service(fds);
        if (events.writable)
            out_.set_writable();
        if (!events.error.isEmpty()) {
            console_.error(events.error);
            if (!session_.finished())
                session_.abort(read_at, "line-error", EXIT_LINE_ERROR);
            return EXIT_LINE_ERROR;
        }
        if (!session_.finished())
            wire_.push(events.input, read_at);
        if (events.closed) {
            close_pending = true;
            line_gone = !port_.is_pty();
        }
        if (events.opened && !session_.finished()) {
            if (close_pending) {
                // Closed and opened again since the last look: the bytes from before the
                // hang-up come first, then the hang-up, then the new opening.
                while (const auto arrival = wire_.take(TimePoint::max()))
                    session_.on_byte(arrival->byte, arrival->at);
                close_pending = false;
                session_.on_peer_closed(read_at);
            }
            if (!session_.finished())
                session_.on_peer_opened(read_at);
        }
    }
}
