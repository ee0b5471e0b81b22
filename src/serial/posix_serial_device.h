#pragma once

#include "serial/event_wait.h"
#include "serial/pacing_clock.h"
#include "serial/serial_device.h"

#include <atomic>
#include <functional>
#include <sys/types.h>

class ModemLineWatch;

// The calls through which the device meets the driver's output queue and modem lines:
// write(2) and ioctl(2) by default. A pseudo-terminal has neither a queue that flow
// control holds nor modem lines, so tests stand a UART in here.
struct PosixDriverIo {
    std::function<ssize_t(int fd, const char* data, size_t size)> write;
    // TIOCMGET, TIOCMBIS, TIOCMBIC, TIOCOUTQ, TIOCGICOUNT, TIOCEXCL.
    std::function<int(int fd, unsigned long request, void* arg)> ioctl;
};
class QSocketNotifier;
class QTimer;

// A serial port on a POSIX terminal device (termios): /dev/ttyS0, /dev/ttyUSB0, a
// pseudo-terminal in tests.
//
// - Raw line: no input or output processing; every byte goes through unchanged.
// - The port is opened exclusively (TIOCEXCL and an flock), so a second program, or a
//   second open of the same path, is told that the port is busy.
// - Received data is read when the descriptor becomes readable (QSocketNotifier) and held
//   for read_all(), up to the receive queue size; line errors come from the driver's
//   error counters (TIOCGICOUNT), compared at every arrival of data.
// - Modem line changes come from a ModemLineWatch. A pseudo-terminal has no modem lines:
//   CTS then reads as on and line actions succeed without effect.
// - Writes are paced to the line rate (PacingClock). A write that must wait runs a local
//   event loop until the wire is down to its last character, so it takes about as long
//   as the line needs to carry the bytes, and the driver never holds more than the
//   clock's lead (about half a millisecond of line, two characters at 9600 baud).
// - Output the driver holds (its XON/XOFF, a low CTS, a queue that does not move) is
//   waited for event by event: a write with a WriteControl ends as soon as its stop says
//   so, and waits without a time-out otherwise; a plain write fails after the write
//   time-out.
// - A device that disappears (hang-up, unplugged adapter) is closed at once and reported
//   by device_lost(); it can be opened again when it is back.
class PosixSerialDevice : public SerialDevice {
    Q_OBJECT
public:
    explicit PosixSerialDevice(QObject* parent = nullptr);
    ~PosixSerialDevice() override;

    // How long a plain write (one without a stop of its own) may be held before it fails
    // (ETIMEDOUT); 0 waits as long as it takes.
    void set_write_timeout_ms(int ms) { write_timeout_ms_ = ms; }
    int write_timeout_ms() const { return write_timeout_ms_; }

    bool paces_writes() const override { return true; }
    bool shares_pacing() const override { return pacer_line_ != nullptr; }
    void pacer_queue(QByteArrayView bytes, qsizetype low_water) override;
    LinePacer::Progress pacer_progress() override;
    void pacer_resume() override;
    bool pacer_quiet() const override;
    qsizetype pacer_cancel() override;
    // The least lead of a line written by the pacer: it writes the whole lead at once when
    // the wire has run dry, three characters at the slower rates, where the port's own
    // writes go one at a time.
    static constexpr int pacer_least_lead = 3;
    bool moves_data_without_events() const override { return true; }

    // The rate the driver reports for the open line (-1 when closed).
    int actual_baud_rate() const;
    // The open file descriptor (-1 when closed), for diagnostics and tests.
    int descriptor() const { return fd_; }
    // Takes effect at the next open.
    void set_driver_io(PosixDriverIo io);

protected:
    bool do_open() override;
    void do_close() override;
    bool do_apply_flow_control() override;
    bool do_purge(bool read, bool write) override;
    bool do_set_dtr(bool on) override;
    bool do_set_rts(bool on) override;
    bool do_act_as_if_xon_received() override;
    bool do_reset_device() override;
    qint64 do_write(const char* data, qint64 size) override;
    QByteArray do_read_all() override;
    bool do_cts() const override;
    bool do_output_held_for_xoff() const override;
    bool do_drain_output() override;
    void events_resumed() override;

private:
    bool configure_line();
    // Waits `ns` for the wire to take more.
    void wait_for_wire(std::int64_t ns);
    bool set_modem_bit(int bit, bool on);
    // Reads what the driver holds into rx_, up to the queue size. Returns the count read;
    // a hang-up or device error closes the port.
    int pull_input();
    int take_line_errors();
    void on_readable();
    void on_lines_changed(int bits);
    void on_tx_idle();
    void look_at_driver_queue(std::int64_t now);
    // The driver holds its output: CTS is missing under RTS/CTS, or its queue has not
    // moved for a few characters.
    bool driver_holds(std::int64_t now) const;
    // One step of a held write: until an event, room in the driver (`for_room`) or
    // `poll_ns`. False when a plain write has been held for its time-out.
    bool hold_step(std::int64_t& held_since, std::int64_t poll_ns, bool for_room);
    int driver_ioctl(unsigned long request, void* arg) const;
    void update_reading();
    void fail(int code);

    // What the pacer was handed is written before the port's own bytes.
    void settle_pacer();
    void end_pacer();

    int fd_ = -1;
    LinePacer::Line* pacer_line_ = nullptr; // on an open line with the real driver calls
    bool real_driver_io_ = true;            // no stand-in for write(2) and ioctl(2)
    std::atomic<bool> pacer_wake_posted_{false};
    QSocketNotifier* read_notifier_ = nullptr;
    // On while a write waits for room in the driver: its firing is the event that ends
    // the wait. One for the port, so that nested waits (a send started from inside
    // another's wait) share it.
    QSocketNotifier* room_notifier_ = nullptr;
    ModemLineWatch* watch_ = nullptr;
    QTimer* tx_idle_timer_ = nullptr;
    EventWait waits_;
    PacingClock clock_;
    QByteArray rx_;
    bool modem_lines_ = false;        // the driver has modem lines (not a pseudo-terminal)
    int line_bits_ = 0;               // modem input lines as last reported
    bool counters_ = false;           // the driver keeps error counters
    int counts_[5] = {};              // frame, overrun, parity, break, buffer overrun
    bool rx_deferred_ = false;        // data came while events were held back
    bool rx_full_ = false;            // the receive queue is full; reading pauses
    bool tx_blocked_ = false;         // the driver would not take data (flow control)
    bool rts_lowered_ = false;        // RTS dropped because the receive queue is full
    int tx_idle_queued_ = 0;          // driver queue at the last look for an empty queue
    bool driver_queue_known_ = false; // TIOCOUTQ is asked before a burst (not a pty)
    std::int64_t queue_looked_at_ = 0;
    int queue_count_ = 0;             // the driver's queue at the last look
    std::int64_t queue_moved_at_ = 0; // when that count last changed
    PosixDriverIo io_;
    int write_timeout_ms_ = 30000;
};
