#include "serial/quiet_sleep.h"

#include "serial/event_wait.h"

#include <QCoreApplication>

#include <cerrno>
#include <ctime>
#include <sys/prctl.h>

namespace quiet_sleep {

namespace {

// Each thread's own: a station's writer on its thread gives its own event loop a pass.
thread_local std::int64_t last_pass_ns = 0;

} // namespace

bool events_if_due() {
    const std::int64_t now = monotonic_ns();
    if (now - last_pass_ns < event_pass_interval_ns)
        return false;
    last_pass_ns = now;
    QCoreApplication::processEvents();
    return true;
}

void events_ran() {
    last_pass_ns = monotonic_ns();
}

void sleep_ns(std::int64_t ns) {
    if (ns <= 0)
        return;
    // The kernel may end a sleep up to its timer slack late (50 us unless set), half a
    // character at 115200 baud, in which the wire runs dry. A paced writer wants its
    // wake-up on time: the slack of this thread goes down to a microsecond, once a thread.
    thread_local const bool precise = prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL) == 0;
    (void)precise;
    const std::int64_t until = monotonic_ns() + ns;
    timespec deadline{};
    deadline.tv_sec = time_t(until / 1'000'000'000);
    deadline.tv_nsec = long(until % 1'000'000'000);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

} // namespace quiet_sleep
