#pragma once

#include "serial/posix_serial_device.h"

#include <QByteArray>

// A UART with its driver, standing in for the driver calls of a PosixSerialDevice on a
// pseudo-terminal (which has neither modem lines nor a queue that flow control holds).
// Like a real driver under flow control, it keeps what the program writes in its output
// queue while output is held, by a low CTS or by the machine's XOFF that the driver took
// for itself, reports that queue through TIOCOUTQ and CTS through TIOCMGET, and lets the
// queue out onto the line (the pseudo-terminal) when the hold ends.
class HeldUart {
public:
    // The calls to give the device (set_driver_io) before it opens.
    PosixDriverIo io();

    // The machine's CTS line. The port reads it at its next look (its line watch polls).
    void set_cts(bool on);
    // The driver holds its output as for a received XOFF (true) or lets it go (false).
    void set_held(bool held);
    bool cts() const { return cts_; }
    // Bytes the driver holds.
    int queued() const { return int(queue_.size()); }
    // Everything the program handed to the driver, held or not.
    qint64 taken() const { return taken_; }

private:
    bool holding() const { return !cts_ || held_; }
    void release();

    int fd_ = -1;
    QByteArray queue_;
    bool cts_ = true;
    bool held_ = false;
    qint64 taken_ = 0;
};
