/*
 * Takes one request and its answer through a chain of phases, with phase_ deciding which helper
 * sees each event. The flow sender has the line while the request goes out, the XON starter calls
 * for the answer, and the embedded reception takes over from the first byte that comes back. That
 * reception also supplies the finished state and exit status of the whole exchange.
 */
#include "request_session.h"

RequestSession::RequestSession(const MachineOptions& options, const QByteArray& request,
                               PacedOutput& out, const Console& console)
    : options_(options), console_(console), sender_(out, options.code),
      xon_(out, options.xon_delay_ms, options.xon_repeat_ms),
      answer_(options, out, console, QStringLiteral("ANSWER"), false) {
    sender_.set_bytes(request);
    // The callback reads this object's counters and times when it is called, so the object must
    // stay at the same address.
    answer_.set_summary_extra([this] { return summary_extra(); });
}

void RequestSession::start(TimePoint now, bool peer_present) {
    if (peer_present)
        on_peer_opened(now);
}

void RequestSession::on_peer_opened(TimePoint now) {
    console_.event(QStringLiteral("the line was opened"));
    switch (phase_) {
    case Phase::WaitingForLine:
    case Phase::Pausing:
        // The server clears its buffers when it opens the port: wait a moment first.
        phase_ = Phase::Pausing;
        // Another opening during the pause restarts it: with a 500 ms delay, openings at 0 and 300
        // ms put the request at 800 ms.
        start_at_ = now + std::chrono::milliseconds(options_.request_delay_ms);
        break;
    case Phase::AwaitingAnswer:
        xon_.arm(now); // the server reopened its port to answer
        break;
    default:
        break;
    }
}

void RequestSession::on_peer_closed(TimePoint now) {
    switch (phase_) {
    case Phase::Pausing:
    case Phase::SendingRequest:
        // Cut off before the request was complete: send it again on the next opening.
        console_.event(QStringLiteral("the line was closed"));
        phase_ = Phase::WaitingForLine;
        sender_.restart();
        break;
    case Phase::AwaitingAnswer:
        console_.event(QStringLiteral("the line was closed"));
        // The phase stays as it is, so the next opening arms the XON again.
        xon_.disarm();
        break;
    case Phase::Answer:
        answer_.on_peer_closed(now);
        break;
    default:
        break;
    }
}

void RequestSession::on_byte(unsigned char byte, TimePoint at) {
    switch (phase_) {
    case Phase::SendingRequest:
        sender_.on_byte(byte, at); // only flow control matters while the request goes out
        break;
    case Phase::AwaitingAnswer:
        phase_ = Phase::Answer;
        first_byte_at_ = at;
        xon_before_answer_ = xon_.last_sent();
        xon_.disarm();
        // The byte that reveals the answer is also its first character, so it must be passed on
        // here.
        answer_.on_byte(byte, at);
        break;
    case Phase::Answer:
        answer_.on_byte(byte, at);
        break;
    default:
        break;
    }
}

// The checks run in sequence rather than as alternatives, so one call can end the pause, finish
// the request and arm the XON.
void RequestSession::on_time(TimePoint now) {
    if (phase_ == Phase::Pausing && now >= start_at_) {
        phase_ = Phase::SendingRequest;
        console_.event(QStringLiteral("sending the request"));
    }
    if (phase_ == Phase::SendingRequest) {
        sender_.on_time(now);
        if (sender_.done()) {
            phase_ = Phase::AwaitingAnswer;
            request_sent_at_ = now;
            xon_.arm(now);
        }
    }
    if (phase_ == Phase::AwaitingAnswer)
        xon_.on_time(now);
    if (phase_ == Phase::Answer)
        answer_.on_time(now);
}

std::optional<TimePoint> RequestSession::next_deadline() const {
    switch (phase_) {
    case Phase::Pausing:
        return start_at_;
    case Phase::SendingRequest:
        return sender_.next_deadline();
    case Phase::AwaitingAnswer:
        return xon_.next_due();
    case Phase::Answer:
        return answer_.next_deadline();
    default:
        return std::nullopt;
    }
}

// Goes to the reception in any phase, because finished() and exit_status() are read from it.
void RequestSession::abort(TimePoint now, const char* reason, int status) {
    answer_.abort(now, reason, status);
}

QString RequestSession::summary_extra() const {
    auto ms = [](std::optional<TimePoint> from, std::optional<TimePoint> to) -> qint64 {
        // A missing time gives -1, as when the answer begins before any XON went out.
        return from && to ? qRound64(milliseconds_between(*from, *to)) : -1;
    };
    return QStringLiteral("request_chars=%1 xon_sent=%2 request_to_first_byte_ms=%3 "
                          "xon_to_first_byte_ms=%4")
        .arg(sender_.sent())
        .arg(xon_.sent())
        .arg(ms(request_sent_at_, first_byte_at_))
        .arg(ms(xon_before_answer_, first_byte_at_));
}
