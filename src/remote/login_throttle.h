#pragma once

#include <QHash>
#include <QString>

#include <chrono>
#include <functional>
#include <mutex>

// Failed sign-ins slow down the address they come from: after a few free tries, each
// failure doubles the wait before the next try is looked at (up to a minute). A success,
// or a quarter of an hour without failures, starts the address afresh. Safe to use from
// any thread; the table forgets quiet addresses, so a flood of them cannot grow it for ever.
class LoginThrottle {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kFreeFailures = 3;
    static constexpr std::chrono::milliseconds kFirstWait{1000};
    static constexpr std::chrono::milliseconds kLongestWait{60000};
    static constexpr std::chrono::minutes kForgetAfter{15};

    // How long a sign-in from `client_address` must wait before it is checked.
    std::chrono::milliseconds wait_before(const QString& client_address);
    void failed(const QString& client_address);
    void succeeded(const QString& client_address);

    // For tests: the time it is now.
    void set_clock_for_test(std::function<Clock::time_point()> now) { now_ = std::move(now); }

private:
    struct Entry {
        int failures = 0;
        Clock::time_point last_failure;
    };
    void forget_quiet(Clock::time_point now);

    std::mutex mutex_;
    QHash<QString, Entry> addresses_;
    std::function<Clock::time_point()> now_ = [] { return Clock::now(); };
};
