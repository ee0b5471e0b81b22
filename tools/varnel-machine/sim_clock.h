/*
 * Gives timing code one monotonic clock, so wall-clock changes cannot disturb intervals.
 */
#pragma once

#include <chrono>

using SimClock = std::chrono::steady_clock;
using TimePoint = SimClock::time_point;

inline double milliseconds_between(TimePoint from, TimePoint to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}
