#pragma once

#include "serial/event_wait.h"

#include <cstdint>

// How a running send waits. Every wait runs the event loop and sleeps in the kernel until
// something happens, so the window, timers and port events stay live and a send that
// waits for its machine costs no CPU.
//
// - pause_ms: the character delay and fixed pauses; accurate to well under a millisecond
//   (a timerfd deadline), and not cut short by wake().
// - until_woken: a short wait (a byte's turn on the line) that any port event ends early.
// - hold: one step of waiting for the machine (XON, CTS). It returns after the next event
//   that may have changed the line state (wake()) or after hold_slice_ms at the latest,
//   so that flags nobody announces (a stop request set directly, a key in the window's
//   queue) are still seen within a fraction of a second.
// - keep_alive: lets pending events run between bytes that need no wait (a port that
//   takes data at once), at most once a millisecond, so a busy send never starves the
//   window and never pays for an event-loop pass per byte.
class SendWait {
public:
    static constexpr int hold_slice_ms = 50;

    void pause_ms(int ms);
    // True when `ns` passed, false when woken first.
    bool until_woken(std::int64_t ns);
    void hold();
    void wake();
    void keep_alive();

private:
    EventWait wait_;
    std::int64_t last_alive_ns_ = 0;
};
