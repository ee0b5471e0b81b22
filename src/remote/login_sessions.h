#pragma once

#include "remote/user_accounts.h"

#include <QByteArray>
#include <QHash>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

// The signed-in browsers: a random session id (the cookie's value) for an account, kept
// in memory only (a restart signs everybody out) and forgotten after a while unused.
// Safe to use from any thread.
class LoginSessions {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::hours kIdleLimit{8};

    // A new session for `account`: 32 random bytes, hex.
    QByteArray open(const Account& account);
    // The account of a live session; each use keeps it alive.
    std::optional<Account> find(const QByteArray& id);
    void close(const QByteArray& id);
    qsizetype size() const;

    // For tests: the time it is now.
    void set_clock_for_test(std::function<Clock::time_point()> now) { now_ = std::move(now); }

private:
    struct Entry {
        Account account;
        Clock::time_point last_used;
    };
    void forget_idle(Clock::time_point now);

    mutable std::mutex mutex_;
    QHash<QByteArray, Entry> sessions_; // by the SHA-256 of the id
    std::function<Clock::time_point()> now_ = [] { return Clock::now(); };
};
