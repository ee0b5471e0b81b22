#pragma once

#include <cstdint>

// Short waits of a paced writer, without an event-loop pass each.
//
// A writer that keeps only half a millisecond of line queued wakes thousands of times a
// second. Waking through the event loop costs a loop, a timer descriptor and several
// polls every time; a plain sleep costs one system call. So waits of a couple of
// milliseconds or less sleep in the kernel directly, and the event loop is given a pass
// whenever the last one is older than `event_pass_interval_ns`: the window, timers and
// the port's notifiers still run about two hundred times a second while a send writes.
//
// Only a writer whose port needs no event-loop pass to move its data may use these (a
// terminal device does; a Qt socket, which writes from the loop, does not).
namespace quiet_sleep {

// Waits up to this long are slept without the event loop.
constexpr std::int64_t longest_quiet_ns = 2'000'000;
// The event loop gets a pass at least this often while a writer sleeps quietly.
constexpr std::int64_t event_pass_interval_ns = 5'000'000;

// Lets pending events run when the last pass is older than the interval. True when it
// ran them.
bool events_if_due();
// An event loop just ran (a wait of the ordinary kind): the next pass is not due yet.
void events_ran();
// Sleeps `ns` in the kernel, without the event loop.
void sleep_ns(std::int64_t ns);

} // namespace quiet_sleep
