#include "transfer/send_wait.h"

#include <QCoreApplication>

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
    last_alive_ns_ = monotonic_ns();
}

bool SendWait::until_woken(std::int64_t ns) {
    const bool timed_out = wait_.wait(ns) == EventWait::Result::TimedOut;
    last_alive_ns_ = monotonic_ns();
    return timed_out;
}

void SendWait::hold() {
    wait_.wait(std::int64_t(hold_slice_ms) * ms_ns);
    last_alive_ns_ = monotonic_ns();
}

void SendWait::wake() {
    wait_.wake_all();
}

void SendWait::keep_alive() {
    const std::int64_t now = monotonic_ns();
    if (now - last_alive_ns_ < ms_ns)
        return;
    last_alive_ns_ = now;
    QCoreApplication::processEvents();
}
