#pragma once

#include "serial/pacing_clock.h"
#include "serial/serial_device.h"

#include <QByteArray>
#include <QByteArrayView>

#include <functional>

struct TransferContext;
class TransferEvents;
class SendWait;

// Result of writing one line.
enum LineResult : int {
    LINE_DONE = 0,         // written or skipped: go on
    LINE_CANCELLED = 1,    // the send was cancelled while it waited for the machine
    LINE_WRITE_FAILED = 3, // the port reported a failed write
};

// Writes one program line to the port: prepares it for the machine's code and line end,
// then hands it over by character (the character delay after each byte) or by line (the
// character delay once per line), while obeying the machine's flow
// control: XON/XOFF in handshake modes 0 and 2, the CTS line in modes 4 and 5.
//
// An XOFF stops the bytes within the port's short lead: before every write the writer
// reads what the machine sent (check_xon). A by-line write is checked in the same way, a
// burst at a time, since one write of a whole line would run on for up to a line after
// the machine asked to pause. On a port that paces its writes to the line rate, the
// writer keeps a copy of the port's pacing clock: it waits for the wire itself, reads the
// machine's replies again after the wait, and then hands over in one write as many bytes
// as the lead has room for (about half a millisecond of line), so an XOFF that arrived
// during the wait stops that burst, and the program wakes once per lead rather than once
// per character.
//
// Every write goes with a WriteControl, so that output the port's driver holds (its own
// XON/XOFF, a low CTS) ends at once on a stop, Escape, the machine's reset or a newer
// send, however long the machine holds it. Each line is written from bytes of its own: a
// send started from the event loop while this one waits never changes or frees them.
class LineWriter {
public:
    LineWriter(TransferContext& ctx, TransferEvents& events, SendWait& wait);

    // Says whether the operator pressed Escape (and then sets the stop request).
    std::function<bool()> escape_check;
    // True when the send being written was abandoned (a reset or a new send took over):
    // not one byte more of it goes out.
    std::function<bool()> abandoned;

    int punch_line_chars(QByteArrayView line);
    int punch_line_line(QByteArrayView line);

    // A new send starts: the lamp is shown again at the first CTS reading, and the pacing
    // clock starts from the port's (just opened, or idle) state.
    void begin_send();
    // `count` bytes went to the port past the writer (the before-string).
    void written_elsewhere(int count);

    // A send that writes its program in one call (by character) may leave lines with the
    // program's pacer while it prepares the next ones: a line then returns while at most
    // `shared_ahead_high` bytes are still unwritten, and once more are, the writer sleeps
    // until the pacer is down to `shared_ahead_low`. The writer then wakes once for
    // several lines instead of once per line. Such a send must end with finish_shared()
    // (the rest written, the machine's holds obeyed) or, stopped, with drop_shared_of().
    // begin_send() switches it off again.
    static constexpr qsizetype shared_ahead_high = 512;
    static constexpr qsizetype shared_ahead_low = 128;
    void queue_ahead() { shared_ahead_ = shared_; }
    // The number of the send the pacer's bytes belong to (to hand to drop_shared_of).
    unsigned shared_send() const { return shared_send_; }
    // Waits until the pacer has written all of this send's lines. A LineResult.
    // `despite_stop`: the send stopped itself (its output script failed) after lines that
    // were due to go out; only an abandoned send, the machine's XOFF or a lost port ends
    // the wait then (the rest is dropped).
    int finish_shared(bool despite_stop = false);
    // What the pacer still holds of send `send` is dropped (nothing when a newer send has
    // taken the line over).
    void drop_shared_of(unsigned send);
    // The same for the running send, when it leaves lines ahead (it is being abandoned).
    void drop_shared_ahead();
    // The stop of the writer's writes: Escape, the stop request, the send abandoned.
    const WriteControl& control() const { return control_; }

private:
    bool prepare(QByteArrayView line);
    bool stop_asked();
    // The stop request or an abandonment, without taking a key out of the queue.
    bool stopped() const;
    // In finish_shared(true): what ends the drain (an abandoned send, the machine's XOFF).
    bool drain_given_up() const;
    // The port went away during the send (device_lost).
    bool port_lost() const;
    int cancel(int result);
    bool hold_for_xon();
    bool clear_for_byte();
    qsizetype burst(qsizetype left) const;
    bool uses_xon_xoff() const;
    bool uses_cts() const;
    bool read_cts();
    enum class Written { All, Stopped, Failed };
    // `hand_over`: the port may queue the bytes while it holds output for CTS.
    Written write_bytes(const char* data, qsizetype count, bool hand_over = false);
    int after_stopped_write();
    // Mode 0 on a line the program's pacer writes: the line is handed over whole, and the
    // writer sleeps until it is out, the machine has sent something or a write failed.
    int send_shared(const QByteArray& bytes);
    // The wait of send_shared for the pacer: `bytes` (none at the end) are handed over at
    // the first look, and the wait ends once at most `leave` bytes are unwritten.
    int wait_shared(const QByteArray& bytes, qsizetype leave);
    // The bytes the pacer wrote since the last look go to the transfer's record.
    void report_shared(const LinePacer::Progress& p);
    // What the pacer has not written of this send is dropped (a stop, a hold's end).
    void drop_shared();

    TransferContext& ctx_;
    TransferEvents& events_;
    SendWait& wait_;
    QByteArray prepared_; // reused, so that no line costs an allocation
    bool lamp_known_ = false;
    bool lamp_ = false;
    bool paced_ = false; // the port paces its writes; pace_ follows its clock
    bool quiet_ = false; // and moves its data without the event loop
    PacingClock pace_;
    bool shared_ = false;          // the program's pacer writes this send's lines
    unsigned shared_send_ = 0;     // the send the pacer's bytes belong to
    std::int64_t shared_seen_ = 0; // the pacer's count of written bytes at the last look
    QByteArray shared_unreported_; // handed over, not yet in the record
    bool shared_ahead_ = false;    // lines may stay with the pacer (queue_ahead)
    bool despite_stop_ = false;    // finish_shared(true) runs: the stop request waits
    WriteControl control_;
    WriteControl hand_over_control_;
};
