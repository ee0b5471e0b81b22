/*
 * Moves a prepared block of bytes through waiting, sending and a final report. Events only change
 * the phase or the sender's hold; the bytes themselves go out from on_time(), which therefore has
 * to be called at each deadline. Completion, a hang-up and an abort all meet in end(), which fixes
 * the exit status and prints the summary.
 */
#include "send_session.h"

#include "paced_output.h"

SendSession::SendSession(const MachineOptions& options, const QByteArray& bytes, PacedOutput& out,
                         const Console& console)
    : options_(options), out_(out), console_(console), sender_(out, options.code),
      total_(bytes.size()), written_before_(out.written()) {
    sender_.set_bytes(bytes);
}

void SendSession::start(TimePoint now, bool peer_present) {
    switch (options_.wait) {
    case SendWait::None:
        phase_ = Phase::Sending;
        break;
    case SendWait::Open:
        // With no peer yet, the phase stays WaitingForLine until on_peer_opened() starts the
        // delay.
        if (peer_present) {
            phase_ = Phase::Pausing;
            start_at_ = now + std::chrono::milliseconds(options_.start_delay_ms);
        }
        break;
    case SendWait::Xon:
        phase_ = Phase::WaitingForXon;
        break;
    }
}

void SendSession::on_peer_opened(TimePoint now) {
    console_.event(QStringLiteral("the line was opened"));
    // The server clears its buffers when it opens the port: start only a while after the
    // latest opening.
    if (phase_ == Phase::WaitingForLine || phase_ == Phase::Pausing) {
        phase_ = Phase::Pausing;
        start_at_ = now + std::chrono::milliseconds(options_.start_delay_ms);
    }
}

// A close during the pause only cancels the start. Once sending, it is a hang-up only if something
// has been sent; before that the session carries on.
void SendSession::on_peer_closed(TimePoint now) {
    console_.event(QStringLiteral("the line was closed"));
    if (phase_ == Phase::Pausing)
        phase_ = Phase::WaitingForLine;
    else if (phase_ == Phase::Sending && sender_.sent() > 0)
        end(now, "hangup", EXIT_HUNG_UP);
}

void SendSession::on_byte(unsigned char byte, TimePoint at) {
    if (!sender_.on_byte(byte, at))
        return; // a control ignores anything else while it sends
    // An XOFF received while waiting for XON leaves the sender held, so the wait goes on.
    if (phase_ == Phase::WaitingForXon && !sender_.held())
        phase_ = Phase::Sending;
    console_.event(sender_.held() ? QStringLiteral("held by XOFF")
                                  : QStringLiteral("released by XON"));
}

void SendSession::on_time(TimePoint now) {
    if (phase_ == Phase::Pausing && now >= start_at_)
        phase_ = Phase::Sending;
    if (phase_ != Phase::Sending)
        return;
    sender_.on_time(now);
    if (sender_.done())
        end(now, "complete", EXIT_DONE);
}

std::optional<TimePoint> SendSession::next_deadline() const {
    if (phase_ == Phase::Pausing)
        return start_at_;
    if (phase_ == Phase::Sending)
        return sender_.next_deadline();
    return std::nullopt;
}

void SendSession::abort(TimePoint now, const char* reason, int status) {
    // Keeps a finished session from printing a second summary or changing its status.
    if (phase_ != Phase::Done)
        end(now, reason, status);
}

void SendSession::end(TimePoint, const char* reason, int status) {
    phase_ = Phase::Done;
    status_ = status;
    // The transmitter counts across sessions: 5000 before and 6200 now means 1200 characters in
    // this send.
    const qint64 written = out_.written() - written_before_;
    double elapsed_ms = 0;
    // With nothing sent, both elapsed time and rate stay 0. Otherwise one character time is added:
    // writes from 0 to 99 ms at 1 ms each make 100 ms, so 100 characters give 1000 cps.
    if (sender_.first_sent() && out_.last_write()) {
        // Up to the end of the last character on the wire.
        elapsed_ms = milliseconds_between(*sender_.first_sent(), *out_.last_write()) +
                     std::chrono::duration<double, std::milli>(options_.line.char_time()).count();
    }
    const double cps = elapsed_ms > 0 ? written * 1000.0 / elapsed_ms : 0;
    console_.result(QStringLiteral("SENT chars=%1 of=%2 xoff=%3 held_ms=%4 elapsed_ms=%5 "
                                   "cps=%6 end=%7")
                        .arg(written)
                        .arg(total_)
                        .arg(sender_.xoffs())
                        .arg(qRound64(sender_.held_ms()))
                        .arg(qRound64(elapsed_ms))
                        .arg(cps, 0, 'f', 1)
                        .arg(QLatin1String(reason)));
    if (status == EXIT_HUNG_UP)
        console_.error(QStringLiteral("the peer hung up during the transfer"));
}
