#pragma once

#include "console.h"
#include "machine_options.h"
#include "program_buffer.h"
#include "receive_decoder.h"
#include "session.h"
#include "xon_starter.h"

#include <QByteArray>

#include <functional>

class PacedOutput;

// A control taking a program from the line: characters fill the program buffer while
// blocks execute; XOFF goes out when the buffer reaches the high-water mark and XON when
// it has drained to the low-water mark. Every character that arrives between the two is
// overshoot: what the sender still had in flight or failed to hold back. The count starts
// when the XOFF really leaves: when the simulator itself wakes late, the characters that
// arrived meanwhile came before the sender could have known, and do not count.
//
// The reception ends on DC4, the second "%", silence or a hang-up after data, as
// configured. The decoded text and the raw bytes are then written to their files and a
// summary line goes to stdout.
class ReceiveSession : public Session {
public:
    // `tag` starts the summary line; `start_xon` sends XON once the line is open.
    ReceiveSession(const MachineOptions& options, PacedOutput& out, const Console& console,
                   QString tag, bool start_xon);

    // More "key=value" fields for the summary line.
    void set_summary_extra(std::function<QString()> extra) { extra_ = std::move(extra); }
    bool started() const { return started_; }

    void start(TimePoint now, bool peer_present) override;
    void on_peer_opened(TimePoint now) override;
    void on_peer_closed(TimePoint now) override;
    void on_byte(unsigned char byte, TimePoint at) override;
    void on_time(TimePoint now) override;
    std::optional<TimePoint> next_deadline() const override;
    void abort(TimePoint now, const char* reason, int status) override;
    bool finished() const override { return finished_; }
    int exit_status() const override { return status_; }

private:
    void hold();
    void release();
    void end(const char* reason, int status);
    bool write_file(const QString& path, const QByteArray& data);

    const MachineOptions& options_;
    PacedOutput& out_;
    const Console& console_;
    QString tag_;
    bool start_xon_;
    ReceiveDecoder decoder_;
    ProgramBuffer buffer_;
    XonStarter xon_;
    std::function<QString()> extra_;

    QByteArray raw_;
    QByteArray text_;
    bool started_ = false;
    TimePoint first_at_{};
    TimePoint last_at_{};
    bool holding_ = false;
    int xoffs_ = 0;
    int overshoot_now_ = 0;
    bool xoff_unsent_ = false; // XOFF decided within the arrivals being delivered now
    int overshoot_max_ = 0;
    qint64 overshoot_total_ = 0;
    qint64 overflow_ = 0;
    bool finished_ = false;
    int status_ = EXIT_DONE;
};
