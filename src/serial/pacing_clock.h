#pragma once

#include <cstdint>

// Keeps writes level with the wire. The driver's output queue hides the line from the
// sender: bytes handed over early sit in the queue, and a machine's XOFF only stops the
// line after that queue has drained. So the writer hands over a byte only when the wire
// is about to be free, and the queue never holds more than the byte being shifted out
// plus the next one. At 9600 baud that bounds the overshoot after an XOFF to about two
// characters (2 ms), instead of a whole driver buffer.
//
// Times are nanoseconds on any monotonic clock; the clock itself holds no timer, so the
// arithmetic can be tested without a line.
class PacingClock {
public:
    // Characters allowed between the writer and the wire: the one on the wire and one
    // waiting behind it.
    static constexpr int lead_characters = 2;

    void set_line(int baud, int bits_per_character);
    std::int64_t character_ns() const { return char_ns_; }

    // How many of `wanted` bytes may be handed to the driver at `now`.
    int writable_now(std::int64_t now, int wanted) const;
    // How long to wait from `now` until the next byte may go.
    std::int64_t wait_ns(std::int64_t now) const;
    // `count` bytes were handed to the driver at `now`.
    void written(std::int64_t now, int count);
    // Time at which the wire runs dry if nothing more is written.
    std::int64_t idle_at() const { return free_at_; }
    // Forget what was queued (after a purge).
    void reset() { free_at_ = 0; }

private:
    std::int64_t backlog_ns(std::int64_t now) const;

    std::int64_t char_ns_ = 1'041'667; // 10 bits at 9600 baud
    std::int64_t free_at_ = 0;
};
