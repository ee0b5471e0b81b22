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
//
// A byte is read some time after the server wrote it (the pseudo-terminal's worker moves
// it, then the simulator wakes). Stamped at its read, one such delay during a continuous
// send would push every later byte of that send back by as much, and they would count as
// in flight although the server wrote them at the line's rate. So a byte read within
// `late_read_characters` of its turn after the previous byte keeps that turn; one read
// later than that starts the wire again from its read (the sender paused).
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

    // How late (in characters) a read may come and still keep the wire's schedule.
    static constexpr int late_read_characters = 8;

private:
    std::chrono::nanoseconds char_time_;
    std::deque<Arrival> in_flight_;
    std::optional<TimePoint> last_arrival_;
};
