#pragma once

#include <cstdint>
#include <vector>

class QEventLoop;

// A wait that keeps the program alive: it runs a local event loop, so timers, port events
// and the operator's clicks go on meanwhile, and it sleeps in the kernel until something
// happens; it never spins. The deadline is a timerfd, so waits shorter than a millisecond
// (one character at 19200 baud and above) are kept accurately.
class EventWait {
public:
    enum class Result { TimedOut, Writable, Woken };

    EventWait() = default;
    EventWait(const EventWait&) = delete;
    EventWait& operator=(const EventWait&) = delete;
    ~EventWait();

    // Waits until `timeout_ns` has passed (no limit when negative), `writable_fd` can take
    // data (when >= 0), or wake_all() is called. Waits may nest.
    Result wait(std::int64_t timeout_ns, int writable_fd = -1);
    // Waits until the event loop has handled at least one event (Result::Woken), or until
    // `timeout_ns` has passed (Result::TimedOut). For a wait whose end any event may bring
    // (a click, a key, data from the port, a line change): the caller looks at its state
    // again after each one, and an idle program does not wake at all.
    static Result next_event(std::int64_t timeout_ns);
    // Ends every wait in progress with Result::Woken.
    void wake_all();

private:
    struct Active {
        QEventLoop* loop;
        Result* result;
    };
    std::vector<Active> active_;
};

// Monotonic time in nanoseconds (the clock the waits use).
std::int64_t monotonic_ns();
