#pragma once

#include "serial/pacing_clock.h"

#include <QByteArray>
#include <QByteArrayView>

#include <condition_variable>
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
// bytes a send has handed over and writes them itself: it wakes when the earliest line is
// due, and then serves every line that is due within half a character, so its wake-ups
// follow the fastest line, not the number of lines. Just before a line's burst it asks the
// kernel whether the machine has sent anything (one poll(2) for all the due lines): a line
// with unread input is paused, and its owner is woken to read it (the XOFF, XON and reset
// command are the owner's to interpret), so an XOFF that has arrived never lets another
// byte out. The owner sleeps in its own event loop meanwhile and is woken only when its
// queue runs low, input waits or a write fails: about once per program line.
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

private:
    void run();
    // Serves every line due by `now`; returns the time the next line is due (or -1).
    std::int64_t serve(std::int64_t now);
    // Whether a line that has become active must wake the pacer before its planned time.
    bool wake_needed(const Line& line) const;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::list<Line> lines_;
    bool ending_ = false;
    std::int64_t planned_ = -1; // when the pacer wakes next (-1: when told)
    std::thread thread_;
};
