#pragma once

#include "sim_clock.h"

#include <QByteArray>

#include <optional>

class LinePort;

// The simulator's transmitter. A real control's UART puts one character on the wire every
// character time; writing into the pseudo-terminal at once would hand the server a burst
// it could never get from a machine. Bytes are therefore queued and written one per
// character time.
class PacedOutput {
public:
    // How late a wake-up may come and still be caught up with rather than lost.
    static constexpr int catch_up_characters = 4;

    PacedOutput(LinePort& port, std::chrono::nanoseconds char_time);

    void queue(const QByteArray& bytes);
    void queue(unsigned char byte) { queue(QByteArray(1, char(byte))); }
    // True when nothing is queued and the wire is free for the next character.
    bool ready(TimePoint now) const;
    bool empty() const { return queued_.isEmpty(); }
    // Writes the bytes whose turn has come; returns false with a message on a write error.
    bool pump(TimePoint now, QString& error);
    // When the wire is free for the next character.
    TimePoint next_free() const { return next_slot_; }
    // When the next queued byte is due, if any.
    std::optional<TimePoint> next_due() const;
    // The line refused a byte (its buffer is full): wait until it is writable.
    bool blocked() const { return blocked_; }
    void set_writable() { blocked_ = false; }
    // Time the last byte was written.
    std::optional<TimePoint> last_write() const { return last_write_; }
    qint64 written() const { return written_; }

private:
    LinePort& port_;
    std::chrono::nanoseconds char_time_;
    QByteArray queued_;
    TimePoint next_slot_{};
    bool blocked_ = false;
    std::optional<TimePoint> last_write_;
    qint64 written_ = 0;
};
