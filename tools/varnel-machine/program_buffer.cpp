/*
 * Tracks the fill by bringing it up to date on demand: advance() turns the time since the last
 * call into credit and spends it on stored characters or blocks. push() knows nothing of time, so
 * the caller advances to the arrival time first. time_at_most() runs the same arithmetic forward
 * without changing anything.
 */
#include "program_buffer.h"

#include <cmath>

ProgramBuffer::ProgramBuffer(double rate, bool per_block, int jam_level)
    : rate_(rate), per_block_(per_block), jam_level_(jam_level) {}

void ProgramBuffer::advance(TimePoint now) {
    if (!last_) {
        last_ = now;
        return;
    }
    if (now <= *last_)
        return;
    const double seconds = std::chrono::duration<double>(now - *last_).count();
    last_ = now;
    if (fill_ == 0) {
        credit_ = 0; // an idle control does not bank execution time
        return;
    }
    credit_ += seconds * rate_;
    if (!per_block_) {
        // Only whole characters leave and the fraction stays as credit: at 10 per second, 0.25 s
        // removes 2 and carries 0.5.
        const int n = std::min(fill_, int(std::floor(credit_)));
        fill_ -= n;
        credit_ -= n;
        // Keep the block bookkeeping in step, although only the fill matters here.
        int left = n;
        while (left > 0 && !blocks_.empty()) {
            const int take = std::min(left, blocks_.front());
            blocks_.front() -= take;
            left -= take;
            if (blocks_.front() == 0)
                blocks_.pop_front();
        }
        // n never exceeds fill_, the sum of blocks_ and partial_, so what the complete blocks did
        // not cover fits in the unfinished one.
        partial_ -= left;
    } else {
        while (credit_ >= 1) {
            if (!blocks_.empty()) {
                fill_ -= blocks_.front();
                blocks_.pop_front();
            } else if (partial_ >= jam_level_) {
                fill_ -= partial_;
                partial_ = 0;
            } else {
                break;
            }
            credit_ -= 1;
        }
    }
    // Credit kept while waiting on an unfinished block would let it execute too soon once its LF
    // came.
    if (fill_ == 0 || (per_block_ && blocks_.empty() && partial_ < jam_level_))
        credit_ = 0;
}

void ProgramBuffer::push(char c) {
    if (rate_ <= 0)
        return; // executed at once
    ++fill_;
    ++partial_;
    if (c == '\n') {
        blocks_.push_back(partial_);
        partial_ = 0;
    }
}

std::optional<TimePoint> ProgramBuffer::time_at_most(int level) const {
    if (fill_ <= level)
        return last_ ? *last_ : SimClock::now();
    if (rate_ <= 0 || !last_)
        return std::nullopt;
    double units = 0; // characters, or blocks, still to execute
    if (!per_block_) {
        units = fill_ - level;
    } else {
        // With blocks of 30 and 40, 10 characters unfinished and a level of 20, left goes 80, 50,
        // 10: two blocks.
        int left = fill_;
        for (const int size : blocks_) {
            left -= size;
            units += 1;
            if (left <= level)
                break;
        }
        if (left > level) {
            if (partial_ < jam_level_)
                return std::nullopt; // waits for the rest of the block
            units += 1;
        }
    }
    // A microsecond more, so that rounding never leaves the last unit unexecuted.
    const double seconds = std::max(0.0, (units - credit_) / rate_) + 1e-6;
    return *last_ +
           std::chrono::duration_cast<SimClock::duration>(std::chrono::duration<double>(seconds));
}
