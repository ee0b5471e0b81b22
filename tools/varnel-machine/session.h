#pragma once

#include "sim_clock.h"

#include <QByteArray>

#include <optional>

// One exchange over the line (a reception, a send, a request and its answer), driven by
// the machine loop: bytes as they arrive off the simulated wire, the far end opening and
// hanging up, and the passing of time.
class Session {
public:
    virtual ~Session() = default;

    virtual void start(TimePoint now, bool peer_present) = 0;
    virtual void on_peer_opened(TimePoint now) = 0;
    virtual void on_peer_closed(TimePoint now) = 0;
    virtual void on_byte(unsigned char byte, TimePoint at) = 0;
    virtual void on_time(TimePoint now) = 0;
    // The next moment on_time() has something to do.
    virtual std::optional<TimePoint> next_deadline() const = 0;
    // Ends early (time-out, interrupt, line error), keeping and reporting what came.
    virtual void abort(TimePoint now, const char* reason, int status) = 0;
    // A command line from the operator (serve mode); the one-shot sessions take none.
    virtual void on_command(const QByteArray& line, TimePoint now) {
        (void)line;
        (void)now;
    }

    virtual bool finished() const = 0;
    virtual int exit_status() const = 0;
};

// Exit statuses.
enum : int {
    EXIT_DONE = 0,
    EXIT_LINE_ERROR = 1,
    EXIT_BAD_ARGUMENTS = 2,
    EXIT_HUNG_UP = 3,
    EXIT_TIMEOUT = 4,
    EXIT_DROPPED = 5
};
