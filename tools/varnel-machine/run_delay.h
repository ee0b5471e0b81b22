#pragma once

#include <chrono>

// How long this thread has waited on the kernel's run queue: runnable (its input had
// come, its timer had fired) but not yet given a CPU. On a loaded machine the simulator's
// wake-ups come late by that much, and bytes it then reads had arrived that much earlier.
// Read from /proc/thread-self/schedstat (the second field, in nanoseconds); where the
// kernel does not keep it, every wait counts as on time.
class RunDelay {
public:
    RunDelay();
    ~RunDelay();
    RunDelay(const RunDelay&) = delete;
    RunDelay& operator=(const RunDelay&) = delete;

    // The run-queue wait since the previous call (zero at the first).
    std::chrono::nanoseconds since_last();

private:
    long long read_total() const;

    int fd_ = -1;
    long long last_ = -1;
};
