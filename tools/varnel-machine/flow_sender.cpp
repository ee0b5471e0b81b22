/*
 * Feeds bytes one by one to a PacedOutput, stopping while the peer holds the line. Received bytes
 * go to on_byte, which sets or clears the hold; on_time sends when allowed, and next_deadline
 * tells the loop when to call it again.
 */
#include "flow_sender.h"

#include "line_codes.h"
#include "paced_output.h"
#include "settings/machine_profile.h"

using namespace line_codes;

FlowSender::FlowSender(PacedOutput& out, int code_format) : out_(out), code_format_(code_format) {}

void FlowSender::set_bytes(const QByteArray& bytes) {
    bytes_ = bytes;
    sent_ = 0;
}

bool FlowSender::is_xoff(unsigned char byte) const {
    return byte == XOFF || (code_format_ == FORMAT_EIA && byte == EIA_XOFF) ||
           (code_format_ == FORMAT_ISO && byte == ISO_XOFF);
}

bool FlowSender::on_byte(unsigned char byte, TimePoint at) {
    if (is_xoff(byte)) {
        // A repeated XOFF neither counts nor restarts the clock: XOFF at 100 ms and 150 ms, then
        // XON at 400 ms, adds 300 ms.
        if (!held_) {
            held_ = true;
            held_since_ = at;
            ++xoffs_;
        }
        return true;
    }
    if (byte == XON) {
        if (held_) {
            held_ = false;
            held_ms_ += milliseconds_between(held_since_, at);
        }
        return true;
    }
    return false;
}

void FlowSender::on_time(TimePoint now) {
    if (held_ || sent_ >= bytes_.size() || !out_.ready(now))
        return;
    if (!first_sent_)
        first_sent_ = now;
    out_.queue(static_cast<unsigned char>(bytes_[sent_++]));
}

std::optional<TimePoint> FlowSender::next_deadline() const {
    // After the last byte this is when it has left the wire: the moment the send is done.
    if ((held_ && sent_ < bytes_.size()) || !out_.empty() || out_.blocked())
        return std::nullopt;
    return out_.next_free();
}

bool FlowSender::done() const {
    return sent_ >= bytes_.size() && out_.empty();
}
