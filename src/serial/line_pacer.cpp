#include "serial/line_pacer.h"

#include "serial/event_wait.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <limits>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

struct LinePacer::Line {
    std::uint64_t id = 0; // epoll's name for the line (a removed line's event finds none)
    int fd = -1;
    bool ask_queue = false;  // the driver's TIOCOUTQ is asked before each burst
    bool registered = false; // the descriptor is in the epoll set
    bool armed = false;      // epoll reports its next input
    std::function<void()> wake;
    PacingClock clock;
    QByteArray pending; // pending[head..] is still to be written
    qsizetype head = 0;
    qsizetype low_water = 0;
    bool low_told = true;
    bool input_waiting = false;
    int error = 0;
    std::int64_t not_before = 0; // a driver that took nothing is tried again after this
    std::int64_t written = 0;
    // Watched for input and none seen since: what quiet() answers without the lock.
    std::atomic<bool> quiet{false};
    // input_waiting as last set, for resume() to look at without the lock.
    std::atomic<bool> held{false};

    qsizetype unwritten() const { return pending.size() - head; }
    bool active() const { return unwritten() > 0 && !input_waiting && error == 0; }
    // A line whose wire is busy is due again once it has run dry, and then gets its
    // whole lead at once.
    std::int64_t period_ns() const {
        return std::int64_t(clock.lead_characters()) * clock.character_ns();
    }
    // How long before its wire runs dry the line is woken. A wake-up comes some tens of
    // microseconds late, and a wire that has run dry meanwhile idles that long every
    // burst: at 115200 baud, a burst of six characters every half millisecond, some 5 %
    // of the line. So the whole schedule runs this much early (50 µs, half a character at
    // most); the lines still fall into step as before.
    std::int64_t wake_allowance_ns() const {
        return std::min<std::int64_t>(clock.character_ns() / 2, 50'000);
    }
    // Lines due within an eighth of a character of the first are served by its wake-up.
    std::int64_t due_within_ns() const { return wake_allowance_ns() + clock.character_ns() / 8; }
    void tell() {
        if (wake)
            wake();
    }
    // After every change of armed, input_waiting or error (under the pacer's lock).
    void refresh() {
        quiet.store(armed && !input_waiting && error == 0, std::memory_order_release);
        held.store(input_waiting, std::memory_order_release);
    }
};

LinePacer& LinePacer::instance() {
    // Never destroyed: a line closed during the program's exit still finds it.
    static LinePacer* pacer = new LinePacer;
    return *pacer;
}

LinePacer::LinePacer()
    : epoll_fd_(::epoll_create1(EPOLL_CLOEXEC)),
      wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = 0; // the eventfd; lines have ids from 1
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, wake_fd_, &ev);
    thread_ = std::thread([this] { run(); });
}

LinePacer::~LinePacer() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    wake_up();
    thread_.join();
    ::close(wake_fd_);
    ::close(epoll_fd_);
}

void LinePacer::wake_up() {
    const std::uint64_t one = 1;
    (void)!::write(wake_fd_, &one, sizeof one);
}

LinePacer::Line* LinePacer::add(int fd, bool ask_queue, std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    Line& line = lines_.emplace_back();
    line.id = next_id_++;
    line.fd = fd;
    line.ask_queue = ask_queue;
    line.wake = std::move(wake);
    return &line;
}

void LinePacer::remove(Line* line) {
    if (!line)
        return;
    std::lock_guard lock(mutex_);
    // Out of the epoll set before the owner closes the descriptor.
    if (line->registered)
        ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, line->fd, nullptr);
    lines_.remove_if([line](const Line& l) { return &l == line; });
}

void LinePacer::arm(Line& line) {
    if (line.armed || !line.active() || line.fd < 0)
        return;
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLONESHOT;
    ev.data.u64 = line.id;
    // A line with input already waiting is reported at once (level-triggered).
    if (::epoll_ctl(epoll_fd_, line.registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, line.fd, &ev) ==
        0) {
        line.registered = true;
        line.armed = true;
        line.refresh();
    }
}

void LinePacer::set_line(Line* line, int baud, int bits_per_character, int least_lead) {
    std::lock_guard lock(mutex_);
    line->clock.set_line(baud, bits_per_character, least_lead);
}

void LinePacer::follow(Line* line, std::int64_t idle_at) {
    std::lock_guard lock(mutex_);
    line->clock.queued_until(idle_at);
}

void LinePacer::queue(Line* line, QByteArrayView bytes, qsizetype low_water) {
    {
        std::lock_guard lock(mutex_);
        if (line->head > 0) {
            line->pending.remove(0, line->head);
            line->head = 0;
        }
        line->pending.append(bytes.data(), bytes.size());
        line->low_water = low_water;
        line->low_told = line->unwritten() <= low_water;
        arm(*line);
        if (!wake_needed(*line))
            return;
    }
    wake_up();
}

bool LinePacer::wake_needed(const Line& line) const {
    // The pacer's next wake-up serves this line too when it comes within the line's own
    // period (an idle line falls into step with the others): no need to wake it early,
    // which would cost a wake-up per program line and station.
    return planned_ < 0 || planned_ - monotonic_ns() > line.period_ns();
}

bool LinePacer::hold(Line* line) {
    std::lock_guard lock(mutex_);
    const bool was = line->input_waiting;
    line->input_waiting = true;
    line->refresh();
    return was;
}

void LinePacer::resume(Line* line) {
    // The writer resumes after every look at the machine, held or not: a line that is not
    // held costs no lock (a hold the pacer sets meanwhile comes with its word to the
    // writer, whose next look resumes it).
    if (!line->held.load(std::memory_order_acquire))
        return;
    {
        std::lock_guard lock(mutex_);
        if (!line->input_waiting)
            return;
        line->input_waiting = false;
        line->refresh();
        arm(*line);
        if (!wake_needed(*line))
            return;
    }
    wake_up();
}

qsizetype LinePacer::cancel(Line* line) {
    std::lock_guard lock(mutex_);
    const qsizetype dropped = line->unwritten();
    line->pending.clear();
    line->head = 0;
    line->input_waiting = false;
    line->low_told = true;
    line->refresh();
    return dropped;
}

bool LinePacer::quiet(const Line* line) const {
    return line->quiet.load(std::memory_order_acquire);
}

LinePacer::Progress LinePacer::progress(Line* line) {
    std::lock_guard lock(mutex_);
    Progress p;
    p.written = line->written;
    p.unwritten = line->unwritten();
    p.input_waiting = line->input_waiting;
    p.error = line->error;
    p.idle_at = line->clock.idle_at();
    return p;
}

void LinePacer::run() {
    // The kernel may end a sleep up to its timer slack late (50 us unless set); the
    // pacer's wake-ups are the lines' and want to be on time.
    prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
    prctl(PR_SET_NAME, "line-pacer", 0UL, 0UL, 0UL);
    std::unique_lock lock(mutex_);
    while (!ending_) {
        const std::int64_t now = monotonic_ns();
        const std::int64_t next = serve(now);
        planned_ = next;
        take_events(next < 0 ? -1 : std::max<std::int64_t>(next - now, 1), &lock);
    }
}

void LinePacer::take_events(std::int64_t timeout_ns, std::unique_lock<std::mutex>* lock) {
    epoll_event events[64];
    int n = 0;
    if (timeout_ns == 0 || !lock) {
        n = ::epoll_wait(epoll_fd_, events, 64, 0);
    } else {
        timespec wait{};
        wait.tv_sec = time_t(timeout_ns / 1'000'000'000);
        wait.tv_nsec = long(timeout_ns % 1'000'000'000);
        lock->unlock();
        n = ::epoll_pwait2(epoll_fd_, events, 64, timeout_ns < 0 ? nullptr : &wait, nullptr);
        lock->lock();
    }
    for (int i = 0; i < n; ++i) {
        if (events[i].data.u64 == 0) {
            std::uint64_t count = 0;
            (void)!::read(wake_fd_, &count, sizeof count);
            continue;
        }
        const auto it = std::find_if(lines_.begin(), lines_.end(),
                                     [&](const Line& l) { return l.id == events[i].data.u64; });
        if (it == lines_.end())
            continue; // removed meanwhile
        Line& l = *it;
        l.armed = false;
        l.refresh();
        if (!l.active())
            continue; // nothing to hold back; armed again when it has
        if (events[i].events & (EPOLLHUP | EPOLLERR)) {
            // The far end went away (a pulled adapter, the machine's side closed).
            l.error = EIO;
            l.refresh();
            l.tell();
        } else if (events[i].events & EPOLLIN) {
            l.input_waiting = true;
            l.refresh();
            l.tell();
        }
    }
}

std::int64_t LinePacer::serve(std::int64_t now) {
    constexpr std::int64_t never = std::numeric_limits<std::int64_t>::max();
    // When each active line is due: when its wire has run dry. One whose wire is idle
    // already could go at once, but waits for the next busy line's turn if that comes
    // within its own period, so that lines fall into step and share their wake-ups.
    std::int64_t next_busy = never;
    for (const Line& l : lines_)
        if (l.active() && l.clock.idle_at() > now)
            next_busy = std::min(next_busy, l.clock.idle_at());
    std::int64_t next = never;
    std::vector<Line*> due;
    for (Line& l : lines_) {
        if (!l.active())
            continue;
        std::int64_t at = l.clock.idle_at();
        if (at <= now && next_busy != never && next_busy - now <= l.period_ns())
            at = next_busy;
        at = std::max(at, l.not_before);
        // Lines due within an eighth of a character are served together.
        if (at <= now + l.due_within_ns()) {
            due.push_back(&l);
        } else {
            next = std::min(next, at - l.wake_allowance_ns());
        }
    }
    if (due.empty())
        return next == never ? -1 : next;

    // One look for all of them: whatever the machine sent stops its line's burst.
    take_events(0, nullptr);
    for (Line* line : due) {
        Line& l = *line;
        if (!l.active())
            continue; // held for its input, or gone, by the look just taken
        // Served a little early counts as on time.
        const std::int64_t at = now + l.due_within_ns();
        if (l.ask_queue) {
            int queued = 0;
            if (::ioctl(l.fd, TIOCOUTQ, &queued) == 0)
                l.clock.driver_queue(now, queued);
        }
        const int n = l.clock.writable_now(at, int(std::min<qsizetype>(l.unwritten(), 1 << 20)));
        if (n <= 0) {
            next = std::min(next, std::max(l.clock.idle_at() - l.wake_allowance_ns(), now + 1000));
            continue;
        }
        const ssize_t put = ::write(l.fd, l.pending.constData() + l.head, size_t(n));
        if (put > 0) {
            l.clock.written(now, int(put));
            l.head += put;
            l.written += put;
            if (l.unwritten() == 0) {
                l.pending.clear();
                l.head = 0;
            }
            if (!l.low_told && l.unwritten() <= l.low_water) {
                l.low_told = true;
                l.tell();
            }
        } else if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            l.not_before = now + l.clock.character_ns();
        } else {
            l.error = put < 0 ? errno : EIO;
            l.refresh();
            l.tell();
            continue;
        }
        if (l.active())
            next =
                std::min(next, std::max(l.clock.idle_at() - l.wake_allowance_ns(), l.not_before));
    }
    return next == never ? -1 : std::max(next, now + 1000);
}
