#pragma once

#include "console.h"

class LinePort;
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
    MachineLoop(LinePort& port, WireInput& wire, PacedOutput& out, Session& session,
                const Console& console, int linger_ms, int timeout_ms);

    // Returns the exit status.
    int run();

private:
    LinePort& port_;
    WireInput& wire_;
    PacedOutput& out_;
    Session& session_;
    const Console& console_;
    int linger_ms_;
    int timeout_ms_;
};
