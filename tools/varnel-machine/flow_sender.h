#pragma once

#include "sim_clock.h"

#include <QByteArray>

#include <optional>

class PacedOutput;

// Sends a byte string one character time at a time while obeying the peer's XOFF and
// XON, checked before every character as a control's UART does.
class FlowSender {
public:
    FlowSender(PacedOutput& out, int code_format);

    void set_bytes(const QByteArray& bytes);
    void restart() { sent_ = 0; }
    // Takes a received byte; true when it was XON or XOFF.
    bool on_byte(unsigned char byte, TimePoint at);
    // Hands the next byte to the transmitter when the wire is free and not held.
    void on_time(TimePoint now);
    std::optional<TimePoint> next_deadline() const;

    bool done() const;
    bool held() const { return held_; }
    qint64 sent() const { return sent_; }
    int xoffs() const { return xoffs_; }
    double held_ms() const { return held_ms_; }
    std::optional<TimePoint> first_sent() const { return first_sent_; }

private:
    bool is_xoff(unsigned char byte) const;

    PacedOutput& out_;
    int code_format_;
    QByteArray bytes_;
    qint64 sent_ = 0;
    bool held_ = false;
    TimePoint held_since_{};
    int xoffs_ = 0;
    double held_ms_ = 0;
    std::optional<TimePoint> first_sent_;
};
