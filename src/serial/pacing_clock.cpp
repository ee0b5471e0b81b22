#include "serial/pacing_clock.h"

#include <algorithm>
#include <atomic>

namespace {

std::atomic<std::int64_t> lead_time{PacingClock::default_lead_ns};

} // namespace

void PacingClock::set_lead_time_ns(std::int64_t ns) {
    lead_time.store(std::max<std::int64_t>(0, ns));
}

std::int64_t PacingClock::lead_time_ns() {
    return lead_time.load();
}

int PacingClock::lead_for(std::int64_t character_ns, std::int64_t lead_ns) {
    if (character_ns <= 0)
        return min_lead_characters;
    // Rounded to the nearest character: half a millisecond is 5.76 characters at 115200
    // 8N1 (six) and 5.24 at 115200 7E2 (five).
    const std::int64_t n = (lead_ns + character_ns / 2) / character_ns;
    return int(std::clamp<std::int64_t>(n, min_lead_characters, 4096));
}

void PacingClock::set_line(int baud, int bits_per_character, int least_lead) {
    if (baud <= 0 || bits_per_character <= 0)
        return;
    // Rounded up: pacing a hair slow never overfills the queue.
    const std::int64_t bits_ns = std::int64_t(bits_per_character) * 1'000'000'000;
    char_ns_ = (bits_ns + baud - 1) / baud;
    lead_ = std::max(lead_for(char_ns_, lead_time_ns()), std::clamp(least_lead, 1, 4096));
}

std::int64_t PacingClock::backlog_ns(std::int64_t now) const {
    return std::max<std::int64_t>(0, free_at_ - now);
}

int PacingClock::writable_now(std::int64_t now, int wanted) const {
    // Bytes may go while the lead has room for a whole character; at most the lead goes
    // at once, however long the wire has been idle.
    const std::int64_t room = std::int64_t(lead_) * char_ns_ - backlog_ns(now);
    if (room < char_ns_)
        return 0;
    return int(std::min<std::int64_t>(wanted, room / char_ns_));
}

std::int64_t PacingClock::wait_ns(std::int64_t now) const {
    const std::int64_t backlog = backlog_ns(now);
    if (std::int64_t(lead_) * char_ns_ - backlog >= char_ns_)
        return 0;
    // The lead is full: sleep until only the character on the wire is left, then refill.
    return backlog - char_ns_;
}

void PacingClock::written(std::int64_t now, int count) {
    free_at_ = std::max(free_at_, now) + std::int64_t(count) * char_ns_;
}

void PacingClock::driver_queue(std::int64_t now, int queued) {
    if (queued > 0)
        free_at_ = std::max(free_at_, now + std::int64_t(queued) * char_ns_);
}
