/*
 * Receives one program while playing a control whose buffer fills and drains. on_byte() decodes
 * and stores each byte and queues XOFF at the high mark. on_time() does what depends on the clock:
 * XON once the fill is down to the low mark, the XONs before the first byte, and the idle end.
 * next_deadline() tells when on_time() next has work, and end() saves the files and prints the
 * result line.
 */
#include "receive_session.h"

#include "line_codes.h"
#include "paced_output.h"

#include <QFile>

// The high mark doubles as the buffer's jam level: in block mode, a block that reaches it without
// an LF has brought on XOFF and must execute as it stands for the fill to fall again.
ReceiveSession::ReceiveSession(const MachineOptions& options, PacedOutput& out,
                               const Console& console, QString tag, bool start_xon)
    : options_(options), out_(out), console_(console), tag_(std::move(tag)), start_xon_(start_xon),
      decoder_(options.code, options.line.data_bits, options.end_dc4, options.end_percent),
      buffer_(options.exec_rate, options.exec_blocks, options.high),
      xon_(out, options.xon_delay_ms, options.xon_repeat_ms) {}

void ReceiveSession::start(TimePoint now, bool peer_present) {
    if (start_xon_ && peer_present)
        xon_.arm(now);
}

void ReceiveSession::on_peer_opened(TimePoint now) {
    console_.event(QStringLiteral("the line was opened"));
    if (start_xon_ && !started_)
        xon_.arm(now);
}

// Before the first byte a close only stops the XONs, and on_peer_opened() can arm them again.
// After it the program is cut short, but end() still saves what came.
void ReceiveSession::on_peer_closed(TimePoint) {
    console_.event(QStringLiteral("the line was closed"));
    xon_.disarm();
    if (started_)
        end("hangup", EXIT_HUNG_UP);
}

void ReceiveSession::on_byte(unsigned char byte, TimePoint at) {
    if (finished_)
        return;
    if (!started_) {
        started_ = true;
        first_at_ = at;
        xon_.disarm();
    }
    last_at_ = at;
    raw_.append(char(byte));
    // Counts bytes off the line, NUL and CR included, while the buffer fills with decoded
    // characters alone.
    if (holding_)
        ++overshoot_now_;

    // Drain up to this byte's arrival before pushing, or the fill would include characters already
    // executed by then and XOFF would come too early.
    buffer_.advance(at);
    const ReceiveDecoder::Result r = decoder_.feed(byte);
    if (r.text >= 0) {
        text_.append(char(r.text));
        // Tested before the push: with 4096 places and nothing executed, character 4097 is the
        // first to count.
        if (buffer_.fill() >= options_.buffer)
            ++overflow_; // a real control would stop with an alarm; the text is kept
        buffer_.push(char(r.text));
        if (!holding_ && buffer_.fill() >= options_.high)
            hold();
    }
    if (r.end)
        end(r.end_reason, EXIT_DONE);
}

void ReceiveSession::on_time(TimePoint now) {
    if (finished_)
        return;
    // The machine loop hands over every arrival up to `now` before it gets here, and the
    // XOFF goes out after: what arrived by now was on the line before the XOFF was.
    if (xoff_unsent_) {
        xoff_unsent_ = false;
        overshoot_now_ = 0;
    }
    if (!started_)
        xon_.on_time(now);
    if (holding_) {
        // The fill stands still between calls, so without this a silent line would keep it at its
        // last value and XON would not go out.
        buffer_.advance(now);
        if (buffer_.fill() <= options_.low)
            release();
    }
    if (started_ && options_.idle_timeout_ms > 0 &&
        now - last_at_ >= std::chrono::milliseconds(options_.idle_timeout_ms))
        end("idle", EXIT_DONE);
}

std::optional<TimePoint> ReceiveSession::next_deadline() const {
    if (finished_)
        return std::nullopt;
    std::optional<TimePoint> next = started_ ? std::nullopt : xon_.next_due();
    auto consider = [&next](std::optional<TimePoint> t) {
        if (t && (!next || *t < *next))
            next = t;
    };
    if (holding_)
        consider(buffer_.time_at_most(options_.low));
    if (started_ && options_.idle_timeout_ms > 0)
        consider(last_at_ + std::chrono::milliseconds(options_.idle_timeout_ms));
    return next;
}

void ReceiveSession::hold() {
    out_.queue(line_codes::XOFF);
    holding_ = true;
    // Bytes handed over before the next on_time() still raise overshoot_now_: with 3 of them and
    // 10 more afterwards, the reset there leaves 10.
    xoff_unsent_ = true;
    ++xoffs_;
    overshoot_now_ = 0;
    console_.event(QStringLiteral("XOFF at %1 characters in the buffer").arg(buffer_.fill()));
}

void ReceiveSession::release() {
    out_.queue(line_codes::XON);
    holding_ = false;
    overshoot_max_ = std::max(overshoot_max_, overshoot_now_);
    overshoot_total_ += overshoot_now_;
    console_.event(QStringLiteral("XON after %1 characters of overshoot").arg(overshoot_now_));
}

void ReceiveSession::abort(TimePoint, const char* reason, int status) {
    if (!finished_)
        end(reason, status);
}

bool ReceiveSession::write_file(const QString& path, const QByteArray& data) {
    if (path.isEmpty())
        return true;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size())
        return true;
    console_.error(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    return false;
}

void ReceiveSession::end(const char* reason, int status) {
    // The program ended before on_time() could reset the count, so these bytes came ahead of the
    // XOFF.
    if (xoff_unsent_)
        overshoot_now_ = 0;
    if (holding_) {
        overshoot_max_ = std::max(overshoot_max_, overshoot_now_);
        overshoot_total_ += overshoot_now_;
    }
    finished_ = true;
    status_ = status;
    bool written = write_file(options_.out_file, text_);
    // The call stands first in the expression so that the raw file is tried even when the text
    // file failed.
    written = write_file(options_.raw_out_file, raw_) && written;
    // A failed file replaces only EXIT_DONE; a hang-up keeps its own status.
    if (!written && status_ == EXIT_DONE)
        status_ = EXIT_LINE_ERROR;

    // From the start of the first character to the end of the last one on the wire.
    const double elapsed_ms =
        started_ ? milliseconds_between(first_at_, last_at_) +
                       std::chrono::duration<double, std::milli>(options_.line.char_time()).count()
                 : 0;
    // Eleven bytes 2 ms apart span 20 ms; the added character time makes it 22 ms and 500 cps,
    // where 20 ms would read 550.
    const double cps = elapsed_ms > 0 ? raw_.size() * 1000.0 / elapsed_ms : 0;
    QString line = QStringLiteral("%1 chars=%2 text=%3 xoff=%4 overshoot_max=%5 "
                                  "overshoot_total=%6 overflow=%7 parity_errors=%8 "
                                  "unknown_codes=%9 elapsed_ms=%10 cps=%11 end=%12")
                       .arg(tag_)
                       .arg(raw_.size())
                       .arg(text_.size())
                       .arg(xoffs_)
                       .arg(overshoot_max_)
                       .arg(overshoot_total_)
                       .arg(overflow_)
                       .arg(decoder_.parity_errors())
                       .arg(decoder_.unknown_codes())
                       .arg(qRound64(elapsed_ms))
                       .arg(cps, 0, 'f', 1)
                       .arg(QLatin1String(reason));
    if (extra_)
        line += ' ' + extra_();
    console_.result(line);
    if (status == EXIT_HUNG_UP)
        console_.error(QStringLiteral("the peer hung up during the transfer"));
}
