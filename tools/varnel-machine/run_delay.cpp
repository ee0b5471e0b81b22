/*
 * Turns the kernel's running wait total into differences between calls, through one descriptor
 * kept open.
 */
#include "run_delay.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

// The path resolves at open, so the figures stay those of the constructing thread.
RunDelay::RunDelay() : fd_(::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC)) {
    last_ = read_total();
}

RunDelay::~RunDelay() {
    if (fd_ >= 0)
        ::close(fd_);
}

long long RunDelay::read_total() const {
    if (fd_ < 0)
        return -1;
    char text[128];
    const ssize_t n = ::pread(fd_, text, sizeof text - 1, 0);
    if (n <= 0)
        return -1;
    text[n] = '\0';
    long long on_cpu = 0, waited = 0;
    return std::sscanf(text, "%lld %lld", &on_cpu, &waited) == 2 ? waited : -1;
}

std::chrono::nanoseconds RunDelay::since_last() {
    const long long total = read_total();
    // A failed read also becomes the baseline, so the next good one still gives zero.
    if (total < 0 || last_ < 0 || total < last_) {
        last_ = total;
        return std::chrono::nanoseconds(0);
    }
    const long long delta = total - last_;
    last_ = total;
    return std::chrono::nanoseconds(delta);
}
