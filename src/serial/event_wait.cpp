/*
 * Lets a caller wait while Qt events keep running. wait() runs a nested event loop that ends on
 * the deadline, a writable descriptor or wake_all(), which finds the running loops through
 * active_. next_event() is static and not listed there; it handles one round of events and
 * returns. active_ has no lock, so one object belongs to one thread.
 */
#include "serial/event_wait.h"

#include "serial/quiet_sleep.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <limits>
#include <memory>
#include <sys/timerfd.h>
#include <unistd.h>

std::int64_t monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

EventWait::~EventWait() {
    wake_all();
}

EventWait::Result EventWait::wait(std::int64_t timeout_ns, int writable_fd) {
    QEventLoop loop;
    // A loop that ends for another reason, such as the application quitting, also reads as Woken.
    Result result = Result::Woken;
    auto finish = [&loop, &result](Result r) {
        result = r;
        loop.quit();
    };

    int timer_fd = -1;
    std::unique_ptr<QSocketNotifier> timer_notifier;
    std::unique_ptr<QTimer> coarse_timer;
    if (timeout_ns >= 0) {
        timer_fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        if (timer_fd >= 0) {
            itimerspec deadline{};
            const std::int64_t ns = std::max<std::int64_t>(timeout_ns, 1); // 0 would disarm
            // Split because tv_nsec must stay below one second: 1,500,000,000 ns gives 1 s and
            // 500,000,000 ns.
            deadline.it_value.tv_sec = time_t(ns / 1'000'000'000);
            deadline.it_value.tv_nsec = long(ns % 1'000'000'000);
            timerfd_settime(timer_fd, 0, &deadline, nullptr);
            timer_notifier = std::make_unique<QSocketNotifier>(timer_fd, QSocketNotifier::Read);
            QObject::connect(timer_notifier.get(), &QSocketNotifier::activated, &loop,
                             [&finish] { finish(Result::TimedOut); });
        } else {
            // No timerfd (file descriptors exhausted): a millisecond timer, rounded up.
            coarse_timer = std::make_unique<QTimer>();
            coarse_timer->setSingleShot(true);
            coarse_timer->setTimerType(Qt::PreciseTimer);
            QObject::connect(coarse_timer.get(), &QTimer::timeout, &loop,
                             [&finish] { finish(Result::TimedOut); });
            coarse_timer->start(int(std::min<std::int64_t>((timeout_ns + 999'999) / 1'000'000,
                                                           std::numeric_limits<int>::max())));
        }
    }
    std::unique_ptr<QSocketNotifier> write_notifier;
    if (writable_fd >= 0) {
        write_notifier = std::make_unique<QSocketNotifier>(writable_fd, QSocketNotifier::Write);
        QObject::connect(write_notifier.get(), &QSocketNotifier::activated, &loop,
                         [&finish] { finish(Result::Writable); });
    }

    active_.push_back({&loop, &result});
    loop.exec();
    // The entry is there, since it was added above and only this line removes it.
    active_.erase(std::find_if(active_.begin(), active_.end(),
                               [&loop](const Active& a) { return a.loop == &loop; }));

    // The notifiers go before the descriptor is closed, so none watches a closed or reused number.
    timer_notifier.reset();
    write_notifier.reset();
    if (timer_fd >= 0)
        ::close(timer_fd);
    quiet_sleep::events_ran();
    return result;
}

EventWait::Result EventWait::next_event(std::int64_t timeout_ns) {
    bool timed_out = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&timed_out] { timed_out = true; });
    // Zero or a negative timeout becomes 1 ms here; unlike in wait(), negative does not mean no
    // limit.
    guard.start(int(std::clamp<std::int64_t>((timeout_ns + 999'999) / 1'000'000, 1,
                                             std::numeric_limits<int>::max())));
    // The guard timer is itself an event, so it ends this sleep when nothing else happens.
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    quiet_sleep::events_ran();
    return timed_out ? Result::TimedOut : Result::Woken;
}

void EventWait::wake_all() {
    for (const Active& a : active_) {
        *a.result = Result::Woken;
        // quit() only marks a loop to end. Each wait() removes its entry after control returns to
        // it, so active_ does not change during this pass.
        a.loop->quit();
    }
}
