#include "transfer/send_wait.h"

#include "serial/quiet_sleep.h"

namespace {

constexpr std::int64_t ms_ns = 1'000'000;

} // namespace

void SendWait::pause_ms(int ms) {
    if (ms <= 0)
        return;
    // A wake() meant for a hold must not shorten the character delay: wait out the rest.
    const std::int64_t deadline = monotonic_ns() + std::int64_t(ms) * ms_ns;
    for (std::int64_t left = deadline - monotonic_ns(); left > 0; left = deadline - monotonic_ns())
        wait_.wait(left);
}

void SendWait::line_wait(std::int64_t ns, bool quiet) {
    if (ns <= 0)
        return;
    if (!quiet || ns > quiet_sleep::longest_quiet_ns) {
        wait_.wait(ns);
        return;
    }
    quiet_sleep::sleep_ns(ns);
}

void SendWait::hold() {
    EventWait::next_event(std::int64_t(hold_limit_ms) * ms_ns);
}

void SendWait::wake() {
    wait_.wake_all();
}

void SendWait::keep_alive() {
    quiet_sleep::events_if_due();
}
