#pragma once

#include "serial/line_pacer.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <vector>

// Error kinds of the line-error event, as a bit set. The values are the classic
// communications error bits, so that a profile or a script sees the numbers it knows.
namespace LineError {
enum : int {
    InputOverflow = 0x0001, // the receive queue was full; characters were lost
    Overrun = 0x0002,       // the UART's own buffer overran; the next character is lost
    Parity = 0x0004,
    Framing = 0x0008,
    Break = 0x0010,
    OutputFull = 0x0100,
    ParallelTimeout = 0x0200,
    IoError = 0x0400,
    ParallelNotSelected = 0x0800,
    OutOfPaper = 0x1000,
    ModeNotSupported = 0x8000,
};
}

// Events a port may deliver; set_monitored_events() chooses among them.
namespace SerialEvent {
enum : int {
    CharactersReceived = 0x01,
    EventCharacter = 0x02,
    CtsChanged = 0x04,
    DsrChanged = 0x08,
    LineErrors = 0x10,
    TransmitQueueEmpty = 0x20,
    All = 0x3f,
};
}

enum class Parity { None, Odd, Even };

// How a modem output line is driven: held low, held high, or by the driver's flow control.
enum class LineControl { Disabled, Enabled, Handshake };

// The flow-control fields of a port.
struct FlowControl {
    bool out_cts_flow = false; // output waits while CTS is off
    bool out_dsr_flow = false; // output waits while DSR is off
    LineControl dtr_control = LineControl::Disabled;
    LineControl rts_control = LineControl::Disabled;
    bool xon_xoff_out = false;        // the driver obeys received XON/XOFF
    bool xon_xoff_in = false;         // the driver sends XON/XOFF as its input fills
    bool dsr_sensitivity = false;     // input is ignored while DSR is off
    bool continue_after_xoff = false; // output goes on after the driver sent XOFF

    bool operator==(const FlowControl&) const = default;
};

// What may end a write early. A writer that must stay stoppable while the line holds its
// bytes (a send: the operator's Cancel or Escape, the machine's reset, a newer send) gives
// the write this; a write without it keeps the device's own time-out instead.
struct WriteControl {
    // Asked after every wait inside the write (the writer asks before it writes): true
    // ends the write there, and what was not yet handed to the driver is never sent.
    // While it is set, a write held by the line waits for as long as the line holds it.
    std::function<bool()> stop;
    // While the driver holds output for a missing CTS, the rest goes to the driver's queue
    // at once instead of waiting (it leaves when CTS comes back).
    bool hand_over_when_held = false;
};

// One serial port: line parameters, flow control, modem lines, reading and writing, and
// events. Everything is called on the user-interface thread, and the events arrive there.
//
// Events are delivered one at a time: while a handler of one event runs (even if it runs
// a local event loop, as a send does), further events are held back and delivered, in
// order, once it returns. Data that arrives meanwhile stays readable through read_all(),
// which is how a running send sees the machine's XON and XOFF.
//
// Writes are direct: write() hands the bytes to the driver in the caller's thread.
class SerialDevice : public QObject {
    Q_OBJECT
public:
    explicit SerialDevice(QObject* parent = nullptr);
    ~SerialDevice() override;

    // Line parameters take effect at the next open.
    void set_device_path(const QString& path) { path_ = path; }
    QString device_path() const { return path_; }
    void set_baud_rate(int baud) { baud_ = baud; }
    int baud_rate() const { return baud_; }
    void set_data_bits(int bits) { data_bits_ = bits; }
    int data_bits() const { return data_bits_; }
    void set_parity(Parity parity) { parity_ = parity; }
    Parity parity() const { return parity_; }
    void set_stop_bits(int bits) { stop_bits_ = bits; }
    int stop_bits() const { return stop_bits_; }
    // Bits one character takes on the wire: start, data, parity and stop bits.
    int bits_per_character() const;

    // Queue sizes. The receive queue bounds what is held for read_all(); once it is full,
    // reading from the line pauses (the driver's own flow control then acts).
    void set_receive_queue_size(int bytes) { rx_queue_size_ = bytes > 0 ? bytes : 1; }
    int receive_queue_size() const { return rx_queue_size_; }
    void set_send_queue_size(int bytes) { tx_queue_size_ = bytes; }
    int send_queue_size() const { return tx_queue_size_; }

    // Flow-control fields: each takes effect at once when the port is open, else at open.
    // False when the driver refused the change (error_code() says why).
    bool set_out_cts_flow(bool on);
    bool set_out_dsr_flow(bool on);
    bool set_dtr_control(LineControl control);
    bool set_rts_control(LineControl control);
    bool set_xon_xoff_out(bool on);
    bool set_xon_xoff_in(bool on);
    bool set_dsr_sensitivity(bool on);
    bool set_continue_after_xoff(bool on);
    const FlowControl& flow_control() const { return flow_; }

    void set_monitored_events(int events) { monitored_ = events; }
    int monitored_events() const { return monitored_; }
    // The byte that raises the event-character event (NUL by default).
    void set_event_character(char c) { event_char_ = c; }
    char event_character() const { return event_char_; }

    // False when the device cannot be opened; error_code() (an errno value) and
    // error_text() (the system's description) then say why.
    bool open();
    void close();
    bool is_open() const { return open_; }
    // The port was lost since it was last opened (device_lost() was or will be emitted).
    bool was_lost() const { return lost_; }
    int error_code() const { return error_code_; }
    QString error_text() const { return error_text_; }

    // Pending data is thrown away; nothing already on the wire is recalled.
    bool purge_read_write();
    bool purge_read();
    // Readies the port for new input: what came in before goes, and what waits to go out
    // goes only while the machine holds it with XOFF (a cancelled send's last character or
    // two). Anything else still on its way out, such as the end of an answer with its DC4,
    // is let out rather than cut off.
    bool purge_for_new_input();
    // Lets what waits to go out leave the wire, for at most the time it needs at the line
    // rate and a margin, and not at all while flow control holds it. True when nothing is
    // left queued (as far as the device can tell).
    bool drain_output();

    // Line actions. Raising DTR or RTS fails while that line is under handshake control.
    bool set_dtr_on();
    bool set_rts_on();
    bool act_as_if_xon_received();
    bool reset_device();

    // Returns the number of bytes handed to the driver, or -1 when the device failed.
    // A port that is not open writes nothing and returns 0, unless it was lost, in which
    // case every write fails until the port is closed or opened again.
    qint64 write(const QByteArray& bytes);
    // The same, ended early when `control` says so: then the count handed over so far
    // (possibly short) is returned.
    qint64 write(const QByteArray& bytes, const WriteControl& control);
    bool write_char(char c) { return write(QByteArray(1, c)) == 1; }
    // Everything received so far (empty when nothing is waiting or the port is closed).
    QByteArray read_all();

    bool output_held_for_cts() const;
    bool output_held_for_xoff() const;
    bool cts() const;

    // The device itself keeps its writes level with the line rate, so that a writer that
    // paces byte by byte may keep a clock of its own in step with it.
    virtual bool paces_writes() const { return false; }
    // Reads and writes go straight to a descriptor, with no event-loop pass needed to move
    // the data: a writer may then sleep between its bursts without running the loop.
    virtual bool moves_data_without_events() const { return false; }
    // The program's pacing thread (LinePacer) can write this line: a writer hands it the
    // bytes of a line and sleeps until they are nearly out, the machine has sent something
    // or a write failed. The port's own writes come after what was handed over.
    virtual bool shares_pacing() const { return false; }
    // Bytes for the pacer; the writer is woken (an event) when `low_water` are left. No
    // bytes: only the mark changes.
    virtual void pacer_queue(QByteArrayView bytes, qsizetype low_water) {
        (void)bytes;
        (void)low_water;
    }
    virtual LinePacer::Progress pacer_progress() { return {}; }
    // The machine's bytes have been read and the line is clear: the pacer goes on.
    virtual void pacer_resume() {}
    // The pacer watches the line and has seen nothing of the machine since it was armed
    // (LinePacer::quiet): a writer whose bytes are with the pacer need not read the line.
    virtual bool pacer_quiet() const { return false; }
    // Drops what the pacer has not written yet; returns how many bytes that was.
    virtual qsizetype pacer_cancel() { return 0; }
    // How long opening may wait for a device that must be reached first (a device server
    // on the network); local devices open at once and ignore it.
    void set_connect_timeout_ms(int ms) { connect_timeout_ms_ = ms > 0 ? ms : 1; }
    int connect_timeout_ms() const { return connect_timeout_ms_; }

Q_SIGNALS:
    void characters_received(int count);
    void event_character_received();
    void cts_changed(bool on);
    void dsr_changed(bool on);
    void line_error(int errors); // LineError bits
    void transmit_queue_empty();
    // The device went away (adapter unplugged, other end hung up). The port is closed
    // already and may be opened again later.
    void device_lost();

protected:
    virtual bool do_open() = 0;
    virtual void do_close() = 0;
    virtual bool do_apply_flow_control() = 0;
    virtual bool do_purge(bool read, bool write) = 0;
    virtual bool do_set_dtr(bool on) = 0;
    virtual bool do_set_rts(bool on) = 0;
    virtual bool do_act_as_if_xon_received() = 0;
    virtual bool do_reset_device() = 0;
    virtual qint64 do_write(const char* data, qint64 size) = 0;
    virtual QByteArray do_read_all() = 0;
    virtual bool do_cts() const = 0;
    virtual bool do_output_held_for_xoff() const = 0;
    virtual bool do_drain_output() { return !do_output_held_for_xoff(); }
    // Called when held-back events have been delivered and events flow again.
    virtual void events_resumed() {}

    void set_error(int code);
    void set_error(int code, const QString& text);
    bool events_held() const { return delivering_; }
    // The control of the write in progress (null for a plain write).
    const WriteControl* write_control() const { return write_control_; }
    // The write in progress was asked to end.
    bool write_stopped() const {
        return write_control_ && write_control_->stop && write_control_->stop();
    }
    // The write in progress may wait without a time-out: its writer can end it.
    bool write_stoppable() const { return write_control_ && write_control_->stop; }

    // Implementations report what happened through these; the gate delivers them.
    void report_received(int count);
    void report_event_character();
    void report_cts(bool on);
    void report_dsr(bool on);
    void report_line_error(int errors);
    void report_transmit_queue_empty();
    // Closes the port and marks it lost. device_lost() follows from the event loop, so
    // that the code that noticed the loss (a read, a write) finishes first.
    void report_lost(int code);

private:
    // The device that stands for whichever device the current address names forwards
    // each operation to the inner device's own implementation.
    friend class SwitchingSerialDevice;

    enum class Kind { Received, EventChar, Cts, Dsr, Errors, TxEmpty, Lost };
    struct Pending {
        Kind kind;
        int value;
    };
    void deliver(Kind kind, int value);
    void emit_event(const Pending& event);
    bool update_flow(const FlowControl& next);
    // One field of the flow control changed, the others kept.
    template <class T> bool set_flow_field(T FlowControl::*field, T value) {
        FlowControl next = flow_;
        next.*field = value;
        return update_flow(next);
    }

    QString path_;
    int baud_ = 9600;
    int data_bits_ = 8;
    Parity parity_ = Parity::None;
    int stop_bits_ = 1;
    int rx_queue_size_ = 8192;
    int tx_queue_size_ = 8192;
    int connect_timeout_ms_ = 5000;
    FlowControl flow_;
    int monitored_ = SerialEvent::All;
    char event_char_ = 0;

    bool open_ = false;
    bool lost_ = false;
    unsigned session_ = 0; // counts opens, so that a late report of a past session is dropped
    int error_code_ = 0;
    QString error_text_;

    bool delivering_ = false;
    std::vector<Pending> pending_;
    const WriteControl* write_control_ = nullptr;
    qint64 write_with(const QByteArray& bytes, const WriteControl* control);
};
