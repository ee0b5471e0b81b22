#pragma once

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class QTimer;

// How the watch reaches the lines: TIOCMIWAIT and TIOCMGET by default. Both return 0, or
// -1 with errno set. Tests put stand-ins here, as a pseudo-terminal has no modem lines.
struct ModemLineIo {
    std::function<int(int fd)> wait;           // blocks until a line changes
    std::function<int(int fd, int* bits)> get; // reads the lines (TIOCM_* bits)
};

// Watches the modem input lines (CTS, DSR, CD, RI) of an open terminal and reports their
// state whenever one of them changes.
//
// The wait is TIOCMIWAIT on a worker thread: it sleeps in the driver until a line
// changes, so an idle port costs no CPU at all. The worker touches no program state; it
// posts the new line bits to this object's thread (a queued call) and goes back to
// waiting. To stop, the worker is sent a signal that interrupts the ioctl; the signal is
// repeated until the worker confirms, because it may arrive just before the worker enters
// the ioctl. A driver without TIOCMIWAIT gets a slow poll of TIOCMGET instead.
//
// A line that changes twice within the moment between two waits can be missed; the
// next change reports the true state again, and cts() always reads the line itself.
class ModemLineWatch : public QObject {
    Q_OBJECT
public:
    // Interval of the fallback poll for drivers without TIOCMIWAIT.
    static constexpr int poll_interval_ms = 50;

    explicit ModemLineWatch(QObject* parent = nullptr);
    ~ModemLineWatch() override;

    // Takes effect at the next start().
    void set_io(ModemLineIo io) { io_ = std::move(io); }

    // Starts watching `fd`, whose lines now read `bits` (TIOCM_* bits).
    void start(int fd, int bits);
    // Returns once the worker has ended; no report of this watch arrives afterwards.
    void stop();
    bool running() const { return fd_ >= 0; }
    // True while the fallback poll stands in for TIOCMIWAIT.
    bool polling() const;

Q_SIGNALS:
    void lines_changed(int bits);

private:
    void run(const ModemLineIo& io, int fd, unsigned generation);
    void take(int bits, unsigned generation);
    void start_polling(unsigned generation);
    void poll();

    int fd_ = -1;
    int bits_ = 0;
    unsigned generation_ = 0;
    std::thread worker_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::condition_variable ended_cv_;
    bool ended_ = true;
    QTimer* poll_timer_ = nullptr;
    ModemLineIo io_;
};
