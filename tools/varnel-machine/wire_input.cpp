/*
 * Stamps bytes in arrival order, so take() and next_arrival() need only look at the queue's front.
 */
#include "wire_input.h"

void WireInput::push(const QByteArray& bytes, TimePoint read_at) {
    for (const char c : bytes) {
        TimePoint at = read_at;
        // With 2 ms characters and the last arrival at 100 ms, a read at 118 is stamped 102, one
        // at 119 stays 119.
        if (last_arrival_ && *last_arrival_ + (late_read_characters + 1) * char_time_ >= at)
            at = *last_arrival_ + char_time_;
        in_flight_.push_back({static_cast<unsigned char>(c), at});
        last_arrival_ = at;
    }
}

std::optional<WireInput::Arrival> WireInput::take(TimePoint now) {
    if (in_flight_.empty() || in_flight_.front().at > now)
        return std::nullopt;
    const Arrival a = in_flight_.front();
    in_flight_.pop_front();
    return a;
}

std::optional<TimePoint> WireInput::next_arrival() const {
    if (in_flight_.empty())
        return std::nullopt;
    return in_flight_.front().at;
}
