/*
 * Line states travel from a blocking wait on the worker, through queued calls, to take() on the
 * object's thread, which compares them and emits the signal. The fallback timer feeds the same
 * take(). Each start and stop changes the generation, and a queued call carrying an older one is
 * ignored. The worker shares only stopping_ and the mutex-guarded ended_ with the other side, and
 * works on its own copy of the calls.
 */
#include "serial/modem_line_watch.h"

#include <QTimer>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <pthread.h>
#include <sys/ioctl.h>

namespace {

// The signal that interrupts a waiting worker. Its handler does nothing: its only effect
// is that the ioctl returns with EINTR (the handler is installed without SA_RESTART).
int wake_signal() {
    // Installed once for the whole process, before the first worker exists; without a handler this
    // signal would end the program.
    static const int sig = [] {
        const int s = SIGRTMIN + 4;
        struct sigaction sa {};
        sa.sa_handler = [](int) {};
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;
        sigaction(s, &sa, nullptr);
        return s;
    }();
    return sig;
}

constexpr int watched_lines = TIOCM_CTS | TIOCM_DSR | TIOCM_CD | TIOCM_RNG;

} // namespace

ModemLineWatch::ModemLineWatch(QObject* parent) : QObject(parent) {
    io_.wait = [](int fd) { return ioctl(fd, TIOCMIWAIT, watched_lines); };
    io_.get = [](int fd, int* bits) { return ioctl(fd, TIOCMGET, bits); };
    poll_timer_ = new QTimer(this);
    poll_timer_->setInterval(poll_interval_ms);
    connect(poll_timer_, &QTimer::timeout, this, &ModemLineWatch::poll);
}

ModemLineWatch::~ModemLineWatch() {
    // The worker uses this object, and destroying a std::thread that is still joinable ends the
    // program.
    stop();
}

bool ModemLineWatch::polling() const {
    return poll_timer_->isActive();
}

void ModemLineWatch::start(int fd, int bits) {
    stop();
    fd_ = fd;
    bits_ = bits;
    ++generation_;
    const int sig = wake_signal();
    stopping_ = false;
    {
        std::lock_guard lock(mutex_);
        // Cleared before the thread exists: a true left from the last watch would make stop() skip
        // the signal and join a worker still asleep in the driver.
        ended_ = false;
    }
    const unsigned generation = generation_;
    worker_ = std::thread([this, io = io_, fd, generation, sig] {
        // Only the wake signal reaches this thread; everything else stays with the others.
        sigset_t set;
        sigfillset(&set);
        sigdelset(&set, sig);
        pthread_sigmask(SIG_SETMASK, &set, nullptr);
        run(io, fd, generation);
        std::lock_guard lock(mutex_);
        ended_ = true;
        ended_cv_.notify_all();
    });
}

void ModemLineWatch::stop() {
    poll_timer_->stop();
    if (worker_.joinable()) {
        // Set before the signal goes out, so that the interrupted worker sees it and leaves
        // instead of waiting again.
        stopping_ = true;
        std::unique_lock lock(mutex_);
        while (!ended_) {
            pthread_kill(worker_.native_handle(), wake_signal());
            // Waiting releases the mutex, which the worker needs to set ended_.
            ended_cv_.wait_for(lock, std::chrono::milliseconds(5));
        }
        lock.unlock();
        worker_.join();
    }
    fd_ = -1;
    ++generation_; // reports still queued from this watch are dropped
}

void ModemLineWatch::run(const ModemLineIo& io, int fd, unsigned generation) {
    while (!stopping_) {
        const int r = io.wait(fd);
        if (stopping_)
            return;
        if (r == 0) {
            // The wait tells only that something changed, so the levels are read separately; if
            // that read fails, nothing is posted.
            int bits = 0;
            if (io.get(fd, &bits) == 0)
                QMetaObject::invokeMethod(
                    this, [this, bits, generation] { take(bits, generation); },
                    Qt::QueuedConnection);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno == EIO || errno == ENXIO || errno == ENODEV)
            return; // the device is gone; its reader reports that
        // The driver cannot wait for line changes.
        QMetaObject::invokeMethod(
            this, [this, generation] { start_polling(generation); }, Qt::QueuedConnection);
        return;
    }
}

void ModemLineWatch::take(int bits, unsigned generation) {
    // On a new object the first start() gives its worker generation 2; stop() makes it 3, so a
    // report still queued with 2 ends here.
    if (generation != generation_ || fd_ < 0)
        return;
    // TIOCMGET also returns lines the host drives, such as DTR and RTS; they are cut off here.
    bits &= watched_lines;
    if (bits == bits_)
        return;
    // Stored before the signal, so a handler that restarts the watch does not have its new state
    // overwritten.
    bits_ = bits;
    Q_EMIT lines_changed(bits);
}

// Runs on this object's thread through a queued call, as a QTimer must be started from its own
// thread.
void ModemLineWatch::start_polling(unsigned generation) {
    if (generation == generation_ && fd_ >= 0)
        poll_timer_->start();
}

void ModemLineWatch::poll() {
    int bits = 0;
    // A failed read ends the polling until a later start() falls back to it again.
    if (fd_ < 0 || io_.get(fd_, &bits) != 0) {
        poll_timer_->stop();
        return;
    }
    take(bits, generation_);
}
