#pragma once

#include "sim_clock.h"

#include <optional>

class PacedOutput;

// Sends the XON that tells the server to start sending. A server opens its port, clears
// its buffers and only then waits for XON, and it may reopen the port before it answers;
// an XON that comes too early is lost. So the XON goes out a delay after the line was
// (re)opened or the request ended, and again at an interval until data arrives.
class XonStarter {
public:
    XonStarter(PacedOutput& out, int delay_ms, int repeat_ms);

    void arm(TimePoint now);
    void disarm() { due_.reset(); }
    void on_time(TimePoint now);
    std::optional<TimePoint> next_due() const { return due_; }
    std::optional<TimePoint> last_sent() const { return last_sent_; }
    int sent() const { return sent_; }

private:
    PacedOutput& out_;
    std::chrono::milliseconds delay_;
    std::chrono::milliseconds repeat_;
    std::optional<TimePoint> due_;
    std::optional<TimePoint> last_sent_;
    int sent_ = 0;
};
