/*
 * Queues XON whenever the armed time has passed.
 */
#include "xon_starter.h"

#include "line_codes.h"
#include "paced_output.h"

XonStarter::XonStarter(PacedOutput& out, int delay_ms, int repeat_ms)
    : out_(out), delay_(delay_ms), repeat_(repeat_ms) {}

void XonStarter::arm(TimePoint now) {
    due_ = now + delay_;
}

void XonStarter::on_time(TimePoint now) {
    if (!due_ || now < *due_)
        return;
    out_.queue(line_codes::XON);
    last_sent_ = now;
    ++sent_;
    // Repeats count from this sending, not the missed due time; zero means a single XON.
    if (repeat_.count() > 0)
        due_ = now + repeat_;
    else
        due_.reset();
}
