#include "serial/line_pacer.h"

#include "serial/event_wait.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

struct LinePacer::Line {
    int fd = -1;
    bool ask_queue = false; // the driver's TIOCOUTQ is asked before each burst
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

    qsizetype unwritten() const { return pending.size() - head; }
    bool active() const { return unwritten() > 0 && !input_waiting && error == 0; }
    void tell() {
        if (wake)
            wake();
    }
};

LinePacer& LinePacer::instance() {
    // Never destroyed: a line closed during the program's exit still finds it.
    static LinePacer* pacer = new LinePacer;
    return *pacer;
}

LinePacer::LinePacer() : thread_([this] { run(); }) {}

LinePacer::~LinePacer() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

LinePacer::Line* LinePacer::add(int fd, bool ask_queue, std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    Line& line = lines_.emplace_back();
    line.fd = fd;
    line.ask_queue = ask_queue;
    line.wake = std::move(wake);
    return &line;
}

void LinePacer::remove(Line* line) {
    if (!line)
        return;
    std::lock_guard lock(mutex_);
    lines_.remove_if([line](const Line& l) { return &l == line; });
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
        if (!wake_needed(*line))
            return;
    }
    changed_.notify_one();
}

bool LinePacer::wake_needed(const Line& line) const {
    // The pacer's next wake-up serves this line too when it comes within the line's own
    // wake period (an idle line falls into step with the others): no need to wake it
    // early, which would cost a wake-up per program line and station.
    return planned_ < 0 || planned_ - monotonic_ns() > line.clock.wake_period_ns();
}

bool LinePacer::hold(Line* line) {
    std::lock_guard lock(mutex_);
    const bool was = line->input_waiting;
    line->input_waiting = true;
    return was;
}

void LinePacer::resume(Line* line) {
    {
        std::lock_guard lock(mutex_);
        if (!line->input_waiting)
            return;
        line->input_waiting = false;
        if (!wake_needed(*line))
            return;
    }
    changed_.notify_one();
}

qsizetype LinePacer::cancel(Line* line) {
    std::lock_guard lock(mutex_);
    const qsizetype dropped = line->unwritten();
    line->pending.clear();
    line->head = 0;
    line->input_waiting = false;
    line->low_told = true;
    return dropped;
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
    std::unique_lock lock(mutex_);
    while (!ending_) {
        const std::int64_t next = serve(monotonic_ns());
        planned_ = next;
        if (next < 0)
            changed_.wait(lock);
        else
            changed_.wait_until(
                lock, std::chrono::steady_clock::time_point(std::chrono::nanoseconds(next)));
    }
}

std::int64_t LinePacer::serve(std::int64_t now) {
    constexpr std::int64_t never = std::numeric_limits<std::int64_t>::max();
    // When each active line is due. A line whose wire is busy is due when its lead has
    // room; one whose wire is idle could go at once, but waits for the next busy line's
    // turn if that comes within its own wake period, so that lines fall into step and
    // share their wake-ups.
    std::int64_t next_busy = never;
    for (const Line& l : lines_)
        if (l.active() && l.clock.idle_at() > now)
            next_busy = std::min(next_busy, now + l.clock.wait_ns(now));
    std::vector<Line*> due;
    std::int64_t next = never;
    for (Line& l : lines_) {
        if (!l.active())
            continue;
        std::int64_t at = now + l.clock.wait_ns(now);
        if (l.clock.idle_at() <= now && next_busy != never &&
            next_busy - now <= l.clock.wake_period_ns())
            at = next_busy;
        at = std::max(at, l.not_before);
        // Lines due within an eighth of a character are served together.
        if (at <= now + l.clock.character_ns() / 8)
            due.push_back(&l);
        else
            next = std::min(next, at);
    }
    if (due.empty())
        return next == never ? -1 : next;

    // One look for all of them: whatever the machine sent stops its line's burst.
    std::vector<pollfd> fds(due.size());
    for (size_t i = 0; i < due.size(); ++i)
        fds[i] = pollfd{due[i]->fd, POLLIN, 0};
    if (::poll(fds.data(), nfds_t(fds.size()), 0) < 0)
        for (pollfd& f : fds)
            f.revents = 0;
    for (size_t i = 0; i < due.size(); ++i) {
        Line& l = *due[i];
        if (fds[i].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            // The far end went away (a pulled adapter, the machine's side closed).
            l.error = EIO;
            l.tell();
            continue;
        }
        if (fds[i].revents & POLLIN) {
            l.input_waiting = true;
            l.tell();
            continue;
        }
        // Served a little early counts as on time.
        const std::int64_t at = now + l.clock.character_ns() / 8;
        if (l.ask_queue) {
            int queued = 0;
            if (::ioctl(l.fd, TIOCOUTQ, &queued) == 0)
                l.clock.driver_queue(now, queued);
        }
        const int n = l.clock.writable_now(at, int(std::min<qsizetype>(l.unwritten(), 1 << 20)));
        if (n <= 0) {
            next = std::min(next, now + std::max<std::int64_t>(l.clock.wait_ns(now), 1000));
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
            l.tell();
            continue;
        }
        if (l.active())
            next = std::min(next, now + l.clock.wait_ns(now));
    }
    return next == never ? -1 : std::max(next, now + 1000);
}
