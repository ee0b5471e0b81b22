#pragma once

#include "serial/serial_device.h"

#include <QElapsedTimer>
#include <QStringList>

#include <functional>
#include <vector>

// A serial port in memory, for tests of everything that talks to a machine. It records
// what the program does to the line and lets a test play the machine: inject received
// bytes, CTS and DSR changes, line errors, a lost device, a failing open or write.
// Writes are not paced; each is recorded at once with its time, unless the fake is told to
// behave like a driver that makes writes wait (set_paced, set_holds_output).
class FakeSerialDevice : public SerialDevice {
    Q_OBJECT
public:
    struct Write {
        QByteArray bytes;
        qint64 at_ns; // since the fake was made
    };

    explicit FakeSerialDevice(QObject* parent = nullptr);

    // --- the machine's side ---
    // Bytes arrive: they become readable and the received (and event-character) events
    // follow, as a real port would deliver them.
    void inject(const QByteArray& bytes);
    void set_cts(bool on); // reports a change when the port is open and the state differs
    void set_dsr(bool on);
    void inject_line_error(int errors);
    void lose_device(int code = 5 /* EIO */);

    // --- failures to simulate ---
    // Every open fails with this errno (0: opens succeed).
    void set_open_error(int code) { open_error_ = code; }
    // Writes return -1 while set.
    void set_write_failure(bool fail) { write_failure_ = fail; }
    // Flow-control changes fail with this errno while the port is open (0: succeed).
    void set_flow_error(int code) { flow_error_ = code; }
    // Output held back by a received XOFF, as output_held_for_xoff() reports it.
    void set_xoff_held(bool held);
    // Writes wait inside the port while its flow control holds output, as a driver's
    // queue does: under XON/XOFF output while the XOFF is held, under RTS/CTS while CTS
    // is off. A write with a stop ends when it says so and otherwise waits as long as
    // the hold lasts; a plain write fails after plain_write_timeout_ms.
    void set_holds_output(bool holds) { holds_output_ = holds; }
    int plain_write_timeout_ms = 2000;
    // Writes hand their bytes over one at a time and let pending events run between
    // them, as a port paced to a slow line does inside its write.
    void set_paced(bool paced) { paced_ = paced; }
    bool paces_writes() const override { return paced_; }
    // Called between two bytes of a paced write, with the count written so far: a test
    // makes something happen in the middle of a write here.
    std::function<void(qint64 written)> between_bytes;

    // --- what the program did ---
    const std::vector<Write>& writes() const { return writes_; }
    QByteArray written() const; // every write, joined
    void clear_writes() { writes_.clear(); }
    // Line actions and purges in order: "DTR on", "RTS on", "XON", "reset",
    // "purge read", "purge write", "purge read+write", "open", "close".
    QStringList actions;
    int open_count = 0;
    QByteArray pending_input() const { return rx_; }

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
    bool do_cts() const override { return cts_; }
    bool do_output_held_for_xoff() const override { return xoff_held_; }

    // The flow control holds output now.
    bool output_holds() const;
    // Waits inside a write while the output is held; false when the write must end.
    bool wait_while_held(bool& timed_out);

private:
    QElapsedTimer clock_;
    std::vector<Write> writes_;
    QByteArray rx_;
    bool cts_ = true;
    bool dsr_ = true;
    int open_error_ = 0;
    bool write_failure_ = false;
    int flow_error_ = 0;
    bool xoff_held_ = false;
    bool holds_output_ = false;
    bool paced_ = false;
};
