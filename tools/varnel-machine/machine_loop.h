#pragma once

#include "console.h"
#include "line_port.h"
#include "run_delay.h"
#include "sim_clock.h"

#include <csignal>
#include <optional>

class CommandInput;
class PacedOutput;
class Session;
class WireInput;

// Runs a session over the line until it ends: waits in ppoll() for input, a writable line,
// the far end opening, a signal or the next moment something is due (a character's turn
// on the wire, an XON, the execution of the buffer), never spinning. After the end the
// line stays open for the linger time, reading and dropping whatever still comes, so the
// peer's last bytes do not meet a closed line.
class MachineLoop {
public:
    // `commands`, when given, is polled too and its lines handed to the session.
    MachineLoop(LinePort& port, WireInput& wire, PacedOutput& out, Session& session,
                const Console& console, int linger_ms, int timeout_ms, long long drop_after = 0,
                CommandInput* commands = nullptr);

    // Returns the exit status.
    int run();

private:
    void deliver_arrivals(TimePoint now);
    void enforce_limits(TimePoint now);
    // The exit status once the session has ended and the line may close.
    std::optional<int> exit_status(TimePoint now);
    // True when --drop-after's count of bytes has crossed the line: the line is closed.
    bool dropped();
    bool drop_due() const;
    std::optional<TimePoint> next_wake_up() const;
    // Waits for the line or the next wake-up; false on a failure already reported.
    bool wait_and_service(const sigset_t& wait_mask);
    void handle(const LinePort::Events& events, TimePoint at);
    // When the input that ended a wait begun at `wait_began` had arrived: the thread's
    // run-queue wait (a wake-up the loaded machine gave late) is taken off the time it was
    // read, so that bytes which were on the line meanwhile do not count as still in
    // flight, which would stretch the simulated wire and count them after an XOFF.
    TimePoint arrived_at(TimePoint wait_began, std::optional<TimePoint> deadline);

    LinePort& port_;
    WireInput& wire_;
    PacedOutput& out_;
    Session& session_;
    const Console& console_;
    int linger_ms_;
    int timeout_ms_;
    long long drop_after_;
    long long received_ = 0; // bytes delivered to the session
    CommandInput* commands_;
    RunDelay run_delay_;

    std::optional<TimePoint> timeout_at_;
    std::optional<TimePoint> linger_until_;
    bool close_pending_ = false; // hang-up seen, reported once the bytes before it arrived
    bool line_gone_ = false;     // a device that hung up: nothing more will come
    int failed_status_ = -1;     // set when the line itself failed
};
