#include "serial/pacing_clock.h"

#include <algorithm>

void PacingClock::set_line(int baud, int bits_per_character) {
    if (baud <= 0 || bits_per_character <= 0)
        return;
    // Rounded up: pacing a hair slow never overfills the queue.
    const std::int64_t bits_ns = std::int64_t(bits_per_character) * 1'000'000'000;
    char_ns_ = (bits_ns + baud - 1) / baud;
}

std::int64_t PacingClock::backlog_ns(std::int64_t now) const {
    return std::max<std::int64_t>(0, free_at_ - now);
}

int PacingClock::writable_now(std::int64_t now, int wanted) const {
    // A byte may go while no more than one character time is still queued: the wire is
    // then busy with its last byte and the new one waits right behind it.
    const std::int64_t backlog = backlog_ns(now);
    const std::int64_t room = std::int64_t(lead_characters) * char_ns_ - backlog;
    if (room < char_ns_)
        return 0;
    return int(std::min<std::int64_t>(wanted, room / char_ns_));
}

std::int64_t PacingClock::wait_ns(std::int64_t now) const {
    const std::int64_t backlog = backlog_ns(now);
    const std::int64_t limit = std::int64_t(lead_characters - 1) * char_ns_;
    return std::max<std::int64_t>(0, backlog - limit);
}

void PacingClock::written(std::int64_t now, int count) {
    free_at_ = std::max(free_at_, now) + std::int64_t(count) * char_ns_;
}
