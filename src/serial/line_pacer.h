#pragma once

#include "serial/pacing_clock.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

// One pacing thread for every terminal line of the program.
//
// A writer that paces its own line wakes once or twice per character (about a thousand
// times a second at 9600 baud); sixteen stations sending at once would wake sixteen
// thousand times, and each wake-up costs a context switch. The pacer instead keeps the
// bytes a send has handed over and writes them itself: a line is due when its wire runs
// dry (woken 50 µs before, at most half a character, so that a late wake-up does not leave
// the line idle), and then gets its whole lead in one write; every line due within an
// eighth of a character is served by the same wake-up, so the wake-ups follow the fastest
// line, not the number of lines, and each line needs one write per lead, not one per
// character.
//
// The pacer sleeps in one epoll_pwait2(2) on every line that has bytes to write (each
// armed once: EPOLLONESHOT) and an eventfd for changes. Input from the machine wakes it at
// once: the line is held, and its owner is woken to read it (the XOFF, XON and reset
// command are the owner's to interpret), so an XOFF that has arrived never lets another
// byte out; the owner's resume() arms the line again. Just before the bursts the ready
// list is looked at once more (without waiting): a look costs only the lines that have
// input, not every line. The owner sleeps in its own event loop meanwhile and is woken only
// when its queue runs low, input waits or a write fails: about once per program line.
//
// The pacer never reads a line and never blocks: descriptors are non-blocking, and a
// driver that takes nothing is tried again a character later.
class LinePacer {
public:
    struct Line;
    struct Progress {
        std::int64_t written = 0;   // bytes written since the line was added
        qsizetype unwritten = 0;    // bytes handed over and not yet written
        bool input_waiting = false; // held until the owner has read the machine
        int error = 0;              // errno of a failed write (the line then stops)
        std::int64_t idle_at = 0;   // when the wire runs dry (monotonic ns)
    };

    // The program's pacer (started on first use, ended at exit).
    static LinePacer& instance();

    LinePacer();
    ~LinePacer();
    LinePacer(const LinePacer&) = delete;
    LinePacer& operator=(const LinePacer&) = delete;

    // A line on the non-blocking descriptor `fd`; `ask_queue`: the driver counts its output
    // queue (TIOCOUTQ), which is then asked before each burst, as the port does. `wake` is called
    // on the pacer's thread (with its lock held: it must only post) when the queue has run down to
    // `low_water` bytes, when input waits, or when a write failed.
    Line* add(int fd, bool ask_queue, std::function<void()> wake);
    // Nothing more is written and `wake` is never called again once this returns.
    void remove(Line* line);

    // The line's rate; at least `least_lead` characters are kept ahead of the wire.
    void set_line(Line* line, int baud, int bits_per_character, int least_lead);
    // What the owner's own writes put on the wire up to `idle_at`: the pacer writes after.
    void follow(Line* line, std::int64_t idle_at);
    // Bytes to write after those still queued. `low_water`: the owner is woken when the
    // queue is down to this many bytes (0: when it is empty). Without bytes only the mark
    // changes.
    void queue(Line* line, QByteArrayView bytes, qsizetype low_water);
    // The owner has read something of the machine: nothing more is written until it has
    // looked at it and calls resume(). True when the line was held already.
    bool hold(Line* line);
    // The owner has read what the machine sent and the line is clear: writing goes on.
    void resume(Line* line);
    // Drops what is not yet written; returns how many bytes were dropped.
    qsizetype cancel(Line* line);
    Progress progress(Line* line);
    // The line is watched for the machine's input and none has been reported since it was
    // armed (after the owner's last read). Input that waits or arrives meanwhile holds the
    // line at the pacer's next look, before any burst of it, and wakes the owner: while
    // the pacer writes for it, an owner may skip its own read. Without the lock.
    bool quiet(const Line* line) const;

private:
    void run();
    // Serves every line due by `now`; returns the time the next line is due (or -1).
    std::int64_t serve(std::int64_t now);
    // Takes what epoll reports: a line with input is held and its owner told. With `lock`
    // (released meanwhile) it waits up to `timeout_ns` (< 0: until something comes);
    // without, it only looks.
    void take_events(std::int64_t timeout_ns, std::unique_lock<std::mutex>* lock);
    // Watches the line for the machine's input, once, while it has bytes to write.
    void arm(Line& line);
    // Whether a line that has become active must wake the pacer before its planned time.
    bool wake_needed(const Line& line) const;
    void wake_up();

    std::mutex mutex_;
    std::list<Line> lines_;
    std::uint64_t next_id_ = 1;
    int epoll_fd_ = -1;
    int wake_fd_ = -1; // eventfd: something changed (a queue, a resume, the end)
    bool ending_ = false;
    std::int64_t planned_ = -1; // when the pacer wakes next (-1: when told)
    std::thread thread_;
};
