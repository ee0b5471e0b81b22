#pragma once

#include <algorithm>
#include <cstdint>

// Keeps writes level with the wire. The driver's output queue hides the line from the
// sender: bytes handed over early sit in the queue, and a machine's XOFF only stops the
// line after that queue has drained. So the writer keeps only a short lead of characters
// ahead of the wire: about half a millisecond of line, never fewer than two characters
// (the one being shifted out and one behind it). At 9600 baud that is two characters; at
// 115200 baud five or six.
//
// The writer fills the lead in one burst and then sleeps until the wire is down to its
// last character, so it wakes once per lead rather than once per character (at 115200
// baud about 2,300 times a second instead of 11,500), and a wake-up that comes late
// never lets out more than the lead: time the writer missed is not made up with a burst.
//
// Times are nanoseconds on any monotonic clock; the clock itself holds no timer, so the
// arithmetic can be tested without a line.
class PacingClock {
public:
    // The line time kept queued ahead of the wire, unless set otherwise.
    static constexpr std::int64_t default_lead_ns = 500'000;
    // The least lead at any rate: the character on the wire and the next one.
    static constexpr int min_lead_characters = 2;

    // The lead every clock set up afterwards uses (for the whole program). 0 keeps the
    // least lead at every rate, so the writer wakes for every character: the pacing of
    // earlier versions, kept so that benchmarks can compare the two.
    static void set_lead_time_ns(std::int64_t ns);
    static std::int64_t lead_time_ns();

    // `least_lead`: characters kept ahead of the wire at the least, whatever the lead time.
    void set_line(int baud, int bits_per_character, int least_lead = min_lead_characters);
    std::int64_t character_ns() const { return char_ns_; }
    // Characters that may be queued ahead of the wire, the one being shifted out included.
    int lead_characters() const { return lead_; }
    // How often a writer that always has data wakes: the lead less the last character,
    // which is still on the wire when the next burst goes.
    std::int64_t wake_period_ns() const { return std::int64_t(lead_ - 1) * char_ns_; }

    // How many of `wanted` bytes may be handed to the driver at `now`.
    int writable_now(std::int64_t now, int wanted) const;
    // How long to wait from `now` until the next byte may go: 0 while the lead has room,
    // else until the wire is down to its last character.
    std::int64_t wait_ns(std::int64_t now) const;
    // `count` bytes were handed to the driver at `now`.
    void written(std::int64_t now, int count);
    // The driver says `queued` bytes are still waiting to go out at `now`. The clock then
    // counts at least that many: a driver held by flow control, or a line slower than its
    // rate, keeps its queue, and the writer must not add to it. A smaller figure changes
    // nothing, as a driver does not count what its hardware buffer already holds.
    void driver_queue(std::int64_t now, int queued);
    // Time at which the wire runs dry if nothing more is written.
    std::int64_t idle_at() const { return free_at_; }
    // Forget what was queued (after a purge).
    void reset() { free_at_ = 0; }
    // Another writer of the same line has queued up to `idle_at`.
    void queued_until(std::int64_t idle_at) { free_at_ = std::max(free_at_, idle_at); }

    // The lead for a line whose character takes `character_ns`, given the lead time.
    static int lead_for(std::int64_t character_ns, std::int64_t lead_ns);

private:
    std::int64_t backlog_ns(std::int64_t now) const;

    std::int64_t char_ns_ = 1'041'667; // 10 bits at 9600 baud
    int lead_ = min_lead_characters;
    std::int64_t free_at_ = 0;
};
