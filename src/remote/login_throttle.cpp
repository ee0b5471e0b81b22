/*
 * Counts failed sign-ins by client address and turns the count into a remaining wait. wait_before
 * changes nothing in the table: failed raises the count and stamps its time, succeeded drops the
 * entry.
 */
#include "remote/login_throttle.h"

#include <algorithm>

std::chrono::milliseconds LoginThrottle::wait_before(const QString& client_address) {
    std::lock_guard lock(mutex_);
    const auto it = addresses_.constFind(client_address);
    if (it == addresses_.cend() || it->failures < kFreeFailures)
        return std::chrono::milliseconds(0);
    const Clock::time_point now = now_();
    if (now - it->last_failure > kForgetAfter)
        return std::chrono::milliseconds(0);
    // Three failures give 1 s, five give 4 s, and nine would give 64 s but are cut to 60 s. The
    // cap of 16 keeps the shift in range however high the count climbs.
    const int doublings = std::min(it->failures - kFreeFailures, 16);
    const std::chrono::milliseconds wait =
        std::min<std::chrono::milliseconds>(kFirstWait * (1LL << doublings), kLongestWait);
    const auto since =
        std::chrono::duration_cast<std::chrono::milliseconds>(now - it->last_failure);
    return since >= wait ? std::chrono::milliseconds(0) : wait - since;
}

void LoginThrottle::failed(const QString& client_address) {
    std::lock_guard lock(mutex_);
    const Clock::time_point now = now_();
    if (addresses_.size() > 10000)
        forget_quiet(now);
    Entry& e = addresses_[client_address];
    // wait_before ignores a stale entry without erasing it, so the old count is dropped here.
    if (e.failures > 0 && now - e.last_failure > kForgetAfter)
        e.failures = 0;
    ++e.failures;
    e.last_failure = now;
}

void LoginThrottle::succeeded(const QString& client_address) {
    std::lock_guard lock(mutex_);
    addresses_.remove(client_address);
}

void LoginThrottle::forget_quiet(Clock::time_point now) {
    for (auto it = addresses_.begin(); it != addresses_.end();)
        it = now - it->last_failure > kForgetAfter ? addresses_.erase(it) : std::next(it);
}
