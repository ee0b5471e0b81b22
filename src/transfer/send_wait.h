#pragma once

#include "serial/event_wait.h"

#include <cstdint>

// How a running send waits. No wait spins: each sleeps in the kernel until its time or an
// event comes, and the window, timers and port events stay live meanwhile.
//
// - pause_ms: the character delay and fixed pauses; accurate to well under a millisecond
//   (a timerfd deadline), and not cut short by wake().
// - line_wait: a byte's turn on the line (a fraction of a millisecond at high rates). On a
//   port that moves its data without the event loop it is a plain sleep, and the event
//   loop gets a pass every few milliseconds (keep_alive); otherwise it runs the event
//   loop and any port event ends it early. Either way the caller reads the machine's
//   replies again before the byte goes.
// - hold: one step of waiting for the machine (XON, CTS) or for the operator. It returns
//   once the event loop has handled an event (data from the port, a line change, a click,
//   a key), or after hold_limit_ms: the caller looks at its flags again and holds on. A
//   send held by its machine therefore does not wake while nothing happens.
// - keep_alive: lets pending events run between bytes, at most once every few
//   milliseconds, so a busy send never starves the window and never pays for an
//   event-loop pass per burst.
class SendWait {
public:
    // The longest a hold sleeps without an event; every change that ends a hold comes as
    // an event, so this is only a safety net.
    static constexpr int hold_limit_ms = 500;

    void pause_ms(int ms);
    // `quiet`: the port needs no event-loop pass to move its data (a terminal device).
    void line_wait(std::int64_t ns, bool quiet);
    void hold();
    void wake();
    void keep_alive();

private:
    EventWait wait_;
};
