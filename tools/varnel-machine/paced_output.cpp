#include "paced_output.h"

#include "line_port.h"

#include <cerrno>
#include <cstring>

PacedOutput::PacedOutput(LinePort& port, std::chrono::nanoseconds char_time)
    : port_(port), char_time_(char_time) {}

void PacedOutput::queue(const QByteArray& bytes) {
    queued_.append(bytes);
}

bool PacedOutput::ready(TimePoint now) const {
    return queued_.isEmpty() && !blocked_ && now >= next_slot_;
}

bool PacedOutput::pump(TimePoint now, QString& error) {
    while (!queued_.isEmpty() && !blocked_ && now >= next_slot_) {
        const long n = port_.write_some(queued_.constData(), 1);
        if (n < 0 && errno == EAGAIN) {
            blocked_ = true;
            break;
        }
        if (n < 0) {
            error = QStringLiteral("cannot write to %1: %2")
                        .arg(port_.path(), QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        queued_.remove(0, 1);
        ++written_;
        last_write_ = now;
        // Keep to the schedule when a wake-up came late by up to a few characters: the
        // characters missed go out at once, one loop pass each, so the average rate stays
        // the line's. After an idle gap the schedule starts again from now.
        const TimePoint slot =
            now - next_slot_ > catch_up_characters * char_time_ ? now : next_slot_;
        next_slot_ = slot + char_time_;
    }
    return true;
}

std::optional<TimePoint> PacedOutput::next_due() const {
    if (queued_.isEmpty() || blocked_)
        return std::nullopt;
    return next_slot_;
}
