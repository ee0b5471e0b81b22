#pragma once

#include "sim_clock.h"

#include <deque>
#include <optional>

// The control's program buffer: characters come in from the line, the control executes
// them at a fixed rate, either character by character or one whole block (up to and
// including its LF) at a time. A rate of 0 executes everything at once.
//
// Time only moves forward through advance(); the receive session drives it with the
// arrival time of each character, so a late wake-up of the simulator does not change how
// full the buffer was when a character arrived.
class ProgramBuffer {
public:
    // A block that reaches `jam_level` characters without an end of block executes as it
    // stands when no complete block is waiting; otherwise a control that has sent XOFF
    // would wait for an end of block that can never come.
    ProgramBuffer(double rate, bool per_block, int jam_level);

    void advance(TimePoint now);
    void push(char c);
    int fill() const { return fill_; }
    // When the fill will have dropped to `level` if nothing more arrives; nothing when it
    // never will.
    std::optional<TimePoint> time_at_most(int level) const;

private:
    int executable_blocks_size(int blocks) const;

    double rate_;
    bool per_block_;
    int jam_level_;
    int fill_ = 0;
    std::deque<int> blocks_; // sizes of the complete blocks waiting, oldest first
    int partial_ = 0;        // characters of the block still arriving
    double credit_ = 0;      // execution owed: characters, or blocks
    std::optional<TimePoint> last_;
};
