#pragma once

#include "sim_clock.h"

#include <QByteArray>

#include <deque>
#include <optional>

// The receiving half of the simulated line. Whatever the server writes is read at once,
// but each byte is handed on only when it would have finished arriving over a wire of the
// given rate: one character time after the previous one at the earliest. A burst that
// the server writes ahead of the line rate thus stays "in flight" and keeps arriving after
// the control has sent XOFF, as it would on a real line.
class WireInput {
public:
    explicit WireInput(std::chrono::nanoseconds char_time) : char_time_(char_time) {}

    void push(const QByteArray& bytes, TimePoint read_at);
    struct Arrival {
        unsigned char byte;
        TimePoint at;
    };
    // The next byte that has arrived by `now`, if any.
    std::optional<Arrival> take(TimePoint now);
    std::optional<TimePoint> next_arrival() const;
    bool empty() const { return in_flight_.empty(); }
    void clear() { in_flight_.clear(); }

private:
    std::chrono::nanoseconds char_time_;
    std::deque<Arrival> in_flight_;
    std::optional<TimePoint> last_arrival_;
};
