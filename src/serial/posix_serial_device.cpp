#include "serial/posix_serial_device.h"

#include "serial/quiet_sleep.h"

#include "serial/modem_line_watch.h"
#include "serial/posix_line_settings.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

bool is_high(LineControl c) {
    return c != LineControl::Disabled;
}

} // namespace

PosixSerialDevice::PosixSerialDevice(QObject* parent) : SerialDevice(parent) {
    io_.write = [](int fd, const char* data, size_t size) { return ::write(fd, data, size); };
    io_.ioctl = [](int fd, unsigned long request, void* arg) { return ::ioctl(fd, request, arg); };
    read_notifier_ = new QSocketNotifier(QSocketNotifier::Read, this);
    connect(read_notifier_, &QSocketNotifier::activated, this, &PosixSerialDevice::on_readable);
    room_notifier_ = new QSocketNotifier(QSocketNotifier::Write, this);
    room_notifier_->setEnabled(false);
    connect(room_notifier_, &QSocketNotifier::activated, this,
            [this] { room_notifier_->setEnabled(false); });
    watch_ = new ModemLineWatch(this);
    connect(watch_, &ModemLineWatch::lines_changed, this, &PosixSerialDevice::on_lines_changed);
    tx_idle_timer_ = new QTimer(this);
    tx_idle_timer_->setSingleShot(true);
    tx_idle_timer_->setTimerType(Qt::PreciseTimer);
    connect(tx_idle_timer_, &QTimer::timeout, this, &PosixSerialDevice::on_tx_idle);
}

PosixSerialDevice::~PosixSerialDevice() {
    close();
}

void PosixSerialDevice::set_driver_io(PosixDriverIo io) {
    io_ = std::move(io);
    // The pacer writes with the real calls: a port with stand-ins paces itself.
    real_driver_io_ = false;
    // The line watch reads the lines through the same calls; its wait for a change is
    // the driver's own, which falls back to polling where there is none.
    watch_->set_io({[](int fd) {
                        return ::ioctl(fd, TIOCMIWAIT,
                                       TIOCM_CTS | TIOCM_DSR | TIOCM_CD | TIOCM_RNG);
                    },
                    [this](int fd, int* bits) { return io_.ioctl(fd, TIOCMGET, bits); }});
}

int PosixSerialDevice::driver_ioctl(unsigned long request, void* arg) const {
    return io_.ioctl(fd_, request, arg);
}

int PosixSerialDevice::actual_baud_rate() const {
    return fd_ >= 0 ? line_speed(fd_) : -1;
}

bool PosixSerialDevice::do_open() {
    const QByteArray path = device_path().toLocal8Bit();
    // Non-blocking: open must not wait for a carrier, and reads and writes are driven by
    // readiness events.
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        set_error(errno);
        return false;
    }
    if (!isatty(fd)) {
        ::close(fd);
        set_error(ENOTTY);
        return false;
    }
    // TIOCEXCL keeps other programs out, but not one with administrator rights; the flock
    // also stops those (and a second open within this program).
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = (errno == EWOULDBLOCK) ? EBUSY : errno;
        ::close(fd);
        set_error(err);
        return false;
    }
    fd_ = fd;
    driver_ioctl(TIOCEXCL, nullptr);

    int bits = 0;
    modem_lines_ = driver_ioctl(TIOCMGET, &bits) == 0;
    line_bits_ = bits;
    serial_icounter_struct ic{};
    counters_ = driver_ioctl(TIOCGICOUNT, &ic) == 0;
    counts_[0] = ic.frame;
    counts_[1] = ic.overrun;
    counts_[2] = ic.parity;
    counts_[3] = ic.brk;
    counts_[4] = ic.buf_overrun;

    if (!do_apply_flow_control()) {
        const int err = error_code();
        const QString text = error_text();
        do_close();
        set_error(err, text);
        return false;
    }
    rx_.clear();
    rx_full_ = false;
    rx_deferred_ = false;
    tx_blocked_ = false;
    rts_lowered_ = false;
    clock_.set_line(baud_rate(), bits_per_character());
    clock_.reset();
    end_pacer();
    if (real_driver_io_) {
        pacer_line_ = LinePacer::instance().add(fd_, modem_lines_, [this] {
            // On the pacer's thread: only a post, and one at a time.
            if (!pacer_wake_posted_.exchange(true))
                QMetaObject::invokeMethod(
                    this, [this] { pacer_wake_posted_ = false; }, Qt::QueuedConnection);
        });
        LinePacer::instance().set_line(pacer_line_, baud_rate(), bits_per_character(),
                                       pacer_least_lead);
    }
    int queued = 0;
    driver_queue_known_ = modem_lines_ && driver_ioctl(TIOCOUTQ, &queued) == 0;
    queue_looked_at_ = 0;
    queue_count_ = 0;
    queue_moved_at_ = 0;
    if (modem_lines_)
        watch_->start(fd_, bits);
    read_notifier_->setSocket(fd_);
    room_notifier_->setSocket(fd_);
    room_notifier_->setEnabled(false);
    update_reading();
    return true;
}

void PosixSerialDevice::do_close() {
    if (fd_ < 0)
        return;
    end_pacer();    // nothing more is written to the descriptor
    watch_->stop(); // before the descriptor goes, so the worker never waits on a stale one
    read_notifier_->setEnabled(false);
    read_notifier_->setSocket(-1);
    room_notifier_->setEnabled(false);
    room_notifier_->setSocket(-1);
    tx_idle_timer_->stop();
    waits_.wake_all();
    ::close(fd_); // also releases the flock
    fd_ = -1;
    rx_.clear();
    rx_full_ = false;
    rx_deferred_ = false;
    tx_blocked_ = false;
}

bool PosixSerialDevice::configure_line() {
    LineSettings line;
    line.baud = baud_rate();
    line.data_bits = data_bits();
    line.parity = parity() == Parity::Odd ? 'O' : (parity() == Parity::Even ? 'E' : 'N');
    line.stop_bits = stop_bits();
    const FlowControl& f = flow_control();
    line.cts_flow = f.out_cts_flow;
    line.xon_xoff_out = f.xon_xoff_out;
    line.xon_xoff_in = f.xon_xoff_in;
    if (!apply_line_settings(fd_, line)) {
        set_error(errno);
        return false;
    }
    return true;
}

// Output DSR flow, DSR sensitivity and continue-after-XOFF have no termios counterpart;
// they are kept as set but change nothing on the line. Linux never stops its output after
// sending XOFF, which is what continue-after-XOFF asks for.
bool PosixSerialDevice::do_apply_flow_control() {
    if (!configure_line())
        return false;
    const FlowControl& f = flow_control();
    if (!set_modem_bit(TIOCM_DTR, is_high(f.dtr_control)))
        return false;
    return set_modem_bit(TIOCM_RTS, is_high(f.rts_control) && !rts_lowered_);
}

bool PosixSerialDevice::set_modem_bit(int bit, bool on) {
    if (!modem_lines_)
        return true; // a pseudo-terminal has no modem lines; nothing to do
    if (driver_ioctl(on ? TIOCMBIS : TIOCMBIC, &bit) != 0) {
        set_error(errno);
        return false;
    }
    return true;
}

bool PosixSerialDevice::do_purge(bool read, bool write) {
    const int queue = read && write ? TCIOFLUSH : (read ? TCIFLUSH : TCOFLUSH);
    const bool ok = tcflush(fd_, queue) == 0;
    if (!ok)
        set_error(errno);
    if (read) {
        rx_.clear();
        rx_full_ = false;
        if (rts_lowered_) {
            rts_lowered_ = false;
            set_modem_bit(TIOCM_RTS, true);
        }
        update_reading();
    }
    if (write) {
        if (pacer_line_)
            LinePacer::instance().cancel(pacer_line_);
        clock_.reset();
    }
    return ok;
}

void PosixSerialDevice::end_pacer() {
    if (!pacer_line_)
        return;
    LinePacer::instance().remove(pacer_line_);
    pacer_line_ = nullptr;
}

void PosixSerialDevice::pacer_queue(QByteArrayView bytes, qsizetype low_water) {
    if (!pacer_line_)
        return;
    LinePacer& pacer = LinePacer::instance();
    pacer.follow(pacer_line_, clock_.idle_at());
    pacer.queue(pacer_line_, bytes, low_water);
}

LinePacer::Progress PosixSerialDevice::pacer_progress() {
    if (!pacer_line_)
        return {};
    const LinePacer::Progress p = LinePacer::instance().progress(pacer_line_);
    clock_.queued_until(p.idle_at);
    if (p.error && is_open()) {
        set_error(p.error);
        if (p.error == EIO || p.error == ENXIO || p.error == ENODEV)
            fail(p.error);
    }
    return p;
}

bool PosixSerialDevice::pacer_quiet() const {
    return pacer_line_ && LinePacer::instance().quiet(pacer_line_);
}

void PosixSerialDevice::pacer_resume() {
    if (pacer_line_)
        LinePacer::instance().resume(pacer_line_);
}

qsizetype PosixSerialDevice::pacer_cancel() {
    return pacer_line_ ? LinePacer::instance().cancel(pacer_line_) : 0;
}

// A write of the port's own (the end of a program, a tape leader, the receive side's XON)
// waits until what the pacer was handed is out, so that the bytes keep their order. A line
// the pacer holds for the machine's input has lost its writer (every send drains or drops
// its bytes before it ends), so that rest is dropped.
void PosixSerialDevice::settle_pacer() {
    if (!pacer_line_)
        return;
    for (;;) {
        const LinePacer::Progress p = pacer_progress();
        if (p.unwritten == 0 || !pacer_line_)
            return;
        if (p.input_waiting || p.error) {
            LinePacer::instance().cancel(pacer_line_);
            return;
        }
        EventWait::next_event(50'000'000);
    }
}

bool PosixSerialDevice::do_set_dtr(bool on) {
    return set_modem_bit(TIOCM_DTR, on);
}

bool PosixSerialDevice::do_set_rts(bool on) {
    return set_modem_bit(TIOCM_RTS, on);
}

bool PosixSerialDevice::do_act_as_if_xon_received() {
    if (tcflow(fd_, TCOON) != 0) {
        set_error(errno);
        return false;
    }
    tx_blocked_ = false;
    return true;
}

// There is no device reset for a terminal: the nearest is to drop stale input (and output
// the machine is holding back) and let output run again.
bool PosixSerialDevice::do_reset_device() {
    const bool purged = purge_for_new_input();
    return do_act_as_if_xon_received() && purged;
}

// The write runs at the line's pace: the clock says how many bytes the wire can take now
// (at most its lead, about half a millisecond of line); when it can take none, the write
// waits until the wire is down to its last character. When the driver holds its output
// (flow control, a queue that does not move) or refuses data, the write holds until it
// lets go, event by event: a write with a stop ends the moment its stop says so and has
// no time-out of its own; a plain write fails after the write time-out.
qint64 PosixSerialDevice::do_write(const char* data, qint64 size) {
    // Longest sleep of a held write between looks at the driver's queue when no event
    // comes (a slow line's character time may be longer), and between looks for room,
    // which the descriptor announces itself.
    constexpr std::int64_t kHoldPollMaxNs = 50'000'000;
    constexpr std::int64_t kRoomPollNs = 500'000'000;
    settle_pacer();
    qint64 done = 0;
    const int fd = fd_;
    std::int64_t held_since = -1;
    bool waited = false;
    while (done < size) {
        if (!is_open() || fd_ != fd)
            return was_lost() ? -1 : done; // closed meanwhile: the rest is not sent
        // Whatever ran during a wait may have stopped the writer (or started another).
        if (waited && write_stopped())
            return done;
        waited = false;
        const std::int64_t now = monotonic_ns();
        look_at_driver_queue(now);
        const int wanted = int(std::min<qint64>(size - done, 1 << 20));
        int chunk = clock_.writable_now(now, wanted);
        const WriteControl* control = write_control();
        if (chunk == 0 && control && control->hand_over_when_held && output_held_for_cts())
            chunk = wanted; // queued in the driver until CTS comes back
        if (chunk == 0) {
            if (driver_holds(now)) {
                // Looks come often at first, then less often while nothing moves.
                const std::int64_t held = held_since < 0 ? 0 : now - held_since;
                const std::int64_t least =
                    std::max<std::int64_t>(2 * clock_.character_ns(), 1'000'000);
                const std::int64_t poll =
                    std::clamp<std::int64_t>(held / 4, least, std::max(least, kHoldPollMaxNs));
                if (!hold_step(held_since, poll, /*for_room=*/false))
                    return -1;
                waited = true;
                continue;
            }
            held_since = -1;
            wait_for_wire(clock_.wait_ns(now));
            waited = true;
            continue;
        }
        const ssize_t n = io_.write(fd_, data + done, size_t(chunk));
        if (n > 0) {
            clock_.written(monotonic_ns(), int(n));
            done += n;
            tx_blocked_ = false;
            held_since = -1;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            tx_blocked_ = true;
            if (!hold_step(held_since, kRoomPollNs, /*for_room=*/true))
                return -1;
            waited = true;
            continue;
        }
        const int err = n < 0 ? errno : EIO;
        set_error(err);
        if (err == EIO || err == ENXIO || err == ENODEV)
            fail(err);
        return -1;
    }
    if (monitored_events() & SerialEvent::TransmitQueueEmpty) {
        const std::int64_t left = clock_.idle_at() - monotonic_ns();
        tx_idle_timer_->start(int(std::max<std::int64_t>(0, left) / 1'000'000 + 1));
    }
    return done;
}

// A wait of a fraction of a millisecond is slept without the event loop, which gets a pass
// every few milliseconds instead (the caller's loop looks again whether the port is still
// open afterwards); a longer one runs the event loop.
void PosixSerialDevice::wait_for_wire(std::int64_t ns) {
    if (ns > quiet_sleep::longest_quiet_ns) {
        waits_.wait(ns);
        return;
    }
    if (quiet_sleep::events_if_due())
        return;
    quiet_sleep::sleep_ns(ns);
}

QByteArray PosixSerialDevice::do_read_all() {
    pull_input();
    QByteArray out;
    out.swap(rx_);
    if (rx_full_) {
        rx_full_ = false;
        if (rts_lowered_) {
            rts_lowered_ = false;
            set_modem_bit(TIOCM_RTS, true);
        }
    }
    update_reading();
    return out;
}

bool PosixSerialDevice::do_cts() const {
    if (!modem_lines_)
        return true;
    int bits = 0;
    if (driver_ioctl(TIOCMGET, &bits) != 0)
        return true;
    return bits & TIOCM_CTS;
}

// Linux does not say whether received XOFF stopped the output. It shows in its effects:
// the driver refused data, or data it took should have left the wire by now and has not.
bool PosixSerialDevice::do_output_held_for_xoff() const {
    if (tx_blocked_)
        return true;
    int queued = 0;
    if (driver_ioctl(TIOCOUTQ, &queued) != 0 || queued == 0)
        return false;
    return monotonic_ns() > clock_.idle_at() + 2 * clock_.character_ns();
}

// Waits (blocking, briefly) until the paced writes are due on the wire and the driver's
// queue, where it can be read, is empty. The wait is bounded by the time the queued
// characters need at the line rate plus a margin, so a machine that holds the line with
// XOFF, or a device that went away, costs at most that.
bool PosixSerialDevice::do_drain_output() {
    constexpr std::int64_t kMarginNs = 100'000'000;
    const std::int64_t start = monotonic_ns();
    int queued = 0;
    if (!driver_queue_known_ || driver_ioctl(TIOCOUTQ, &queued) != 0)
        queued = 0;
    const std::int64_t deadline = std::max(clock_.idle_at(), start) +
                                  std::int64_t(queued) * clock_.character_ns() + kMarginNs;
    for (;;) {
        const std::int64_t now = monotonic_ns();
        std::int64_t left = clock_.idle_at() - now;
        queued = 0;
        if (driver_queue_known_ && driver_ioctl(TIOCOUTQ, &queued) == 0 && queued > 0)
            left = std::max(left, std::int64_t(queued) * clock_.character_ns());
        if (left <= 0)
            return true;
        if (now >= deadline || tx_blocked_)
            return false;
        const std::int64_t ns = std::min(std::max<std::int64_t>(left, 1'000'000), deadline - now);
        timespec ts{time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
        nanosleep(&ts, nullptr);
    }
}

// A driver with modem lines is a UART or a USB adapter, whose output queue count is
// believed where it says more is queued than the clock thinks (output held by the
// driver's flow control, a line slower than its rate). A pseudo-terminal always says 0
// and is not asked. Asked at most once per wake period, so a burst of single-byte writes
// costs one call.
void PosixSerialDevice::look_at_driver_queue(std::int64_t now) {
    if (!driver_queue_known_ || now - queue_looked_at_ < clock_.wake_period_ns())
        return;
    queue_looked_at_ = now;
    int queued = 0;
    if (driver_ioctl(TIOCOUTQ, &queued) != 0)
        return;
    clock_.driver_queue(now, queued);
    if (queued == 0 || queued != queue_count_) {
        queue_count_ = queued;
        queue_moved_at_ = now;
    }
}

bool PosixSerialDevice::driver_holds(std::int64_t now) const {
    if (output_held_for_cts())
        return true;
    return driver_queue_known_ && queue_count_ > 0 &&
           now - queue_moved_at_ >= 3 * clock_.character_ns();
}

// A held write wakes for anything that may end the hold: any event (the writer's stop
// comes as a click, a key, the machine's reset command, a CTS change), room in the driver,
// or the poll, since a driver that takes its XON itself says nothing when it lets go.
bool PosixSerialDevice::hold_step(std::int64_t& held_since, std::int64_t poll_ns, bool for_room) {
    const std::int64_t now = monotonic_ns();
    if (held_since < 0)
        held_since = now;
    if (!write_stoppable() && write_timeout_ms_ > 0) {
        const std::int64_t left = std::int64_t(write_timeout_ms_) * 1'000'000 - (now - held_since);
        if (left <= 0) {
            set_error(ETIMEDOUT);
            return false;
        }
        poll_ns = std::min(poll_ns, left);
    }
    if (for_room)
        room_notifier_->setEnabled(true);
    EventWait::next_event(poll_ns);
    if (fd_ >= 0)
        room_notifier_->setEnabled(false);
    queue_looked_at_ = 0; // the next round asks the driver again
    return true;
}

int PosixSerialDevice::pull_input() {
    int total = 0;
    // Whatever the machine says (an XOFF, perhaps) holds the pacer's writing on this line
    // until the writer has looked at it. The hold comes before the read, so that no burst
    // goes between the read taking an XOFF and the hold.
    const bool was_held = pacer_line_ && LinePacer::instance().hold(pacer_line_);
    while (fd_ >= 0) {
        const int room = receive_queue_size() - int(rx_.size());
        if (room <= 0) {
            rx_full_ = true;
            // Without the driver's RTS/CTS, RTS handshake is ours to do: drop RTS until
            // the program has read what is queued.
            const FlowControl& f = flow_control();
            if (f.rts_control == LineControl::Handshake && !f.out_cts_flow && !rts_lowered_) {
                rts_lowered_ = true;
                set_modem_bit(TIOCM_RTS, false);
            }
            break;
        }
        char buf[4096];
        const ssize_t n = ::read(fd_, buf, std::min<size_t>(size_t(room), sizeof buf));
        if (n > 0) {
            rx_.append(buf, n);
            total += int(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // 0 bytes from a non-blocking terminal is a hang-up; any other error means the
        // device cannot be read any more. Either way it is gone: stop watching it.
        fail(n == 0 ? EIO : errno);
        return total;
    }
    if (pacer_line_ && total == 0 && !was_held)
        LinePacer::instance().resume(pacer_line_);
    update_reading();
    return total;
}

int PosixSerialDevice::take_line_errors() {
    if (!counters_ || fd_ < 0)
        return 0;
    serial_icounter_struct ic{};
    if (driver_ioctl(TIOCGICOUNT, &ic) != 0)
        return 0;
    const int now[5] = {ic.frame, ic.overrun, ic.parity, ic.brk, ic.buf_overrun};
    const int kinds[5] = {LineError::Framing, LineError::Overrun, LineError::Parity,
                          LineError::Break, LineError::InputOverflow};
    int errors = 0;
    for (int i = 0; i < 5; ++i) {
        if (now[i] != counts_[i])
            errors |= kinds[i];
        counts_[i] = now[i];
    }
    return errors;
}

void PosixSerialDevice::on_readable() {
    if (events_held()) {
        // A handler is still running: leave the data where it is (a running send reads
        // it through read_all) and look again when the handler has returned.
        rx_deferred_ = true;
        update_reading();
        return;
    }
    const int before = int(rx_.size());
    const int count = pull_input();
    if (fd_ < 0)
        return;
    const bool event_char = rx_.indexOf(event_character(), before) >= 0;
    const int errors = take_line_errors();
    const int fd = fd_;
    if (count > 0)
        report_received(count);
    if (event_char && fd_ == fd)
        report_event_character();
    if (errors && fd_ == fd)
        report_line_error(errors);
}

void PosixSerialDevice::on_lines_changed(int bits) {
    const int changed = bits ^ line_bits_;
    line_bits_ = bits;
    const int fd = fd_;
    if (changed & TIOCM_CTS)
        report_cts(bits & TIOCM_CTS);
    if ((changed & TIOCM_DSR) && fd_ == fd)
        report_dsr(bits & TIOCM_DSR);
}

void PosixSerialDevice::on_tx_idle() {
    if (fd_ < 0)
        return;
    int queued = 0;
    if (driver_ioctl(TIOCOUTQ, &queued) == 0 && queued > 0) {
        // Still draining, slower than the clock thought, or held by flow control. Look
        // again when it should be done; while nothing moves, look less and less often,
        // so that a machine holding its XOFF for an hour costs nothing.
        const std::int64_t ns = std::int64_t(queued) * clock_.character_ns();
        int ms = int(ns / 1'000'000 + 1);
        if (queued == tx_idle_queued_)
            ms = std::max(ms, std::min(tx_idle_timer_->interval() * 2, 1000));
        tx_idle_queued_ = queued;
        tx_idle_timer_->start(ms);
        return;
    }
    tx_idle_queued_ = 0;
    report_transmit_queue_empty();
}

void PosixSerialDevice::events_resumed() {
    if (rx_deferred_) {
        rx_deferred_ = false;
        update_reading();
    }
}

void PosixSerialDevice::update_reading() {
    if (fd_ < 0)
        return;
    read_notifier_->setEnabled(!rx_full_ && !rx_deferred_);
}

void PosixSerialDevice::fail(int code) {
    report_lost(code);
}
