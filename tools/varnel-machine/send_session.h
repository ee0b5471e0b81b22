#pragma once

#include "console.h"
#include "flow_sender.h"
#include "machine_options.h"
#include "session.h"

// A control sending a program: waits as configured (for nothing, for the line to be
// opened, or for the peer's XON), then sends the prepared bytes at the line rate while
// obeying XOFF and XON. A summary line goes to stdout at the end.
class SendSession : public Session {
public:
    SendSession(const MachineOptions& options, const QByteArray& bytes, PacedOutput& out,
                const Console& console);

    void start(TimePoint now, bool peer_present) override;
    void on_peer_opened(TimePoint now) override;
    void on_peer_closed(TimePoint now) override;
    void on_byte(unsigned char byte, TimePoint at) override;
    void on_time(TimePoint now) override;
    std::optional<TimePoint> next_deadline() const override;
    void abort(TimePoint now, const char* reason, int status) override;
    bool finished() const override { return phase_ == Phase::Done; }
    int exit_status() const override { return status_; }

private:
    enum class Phase { WaitingForLine, Pausing, WaitingForXon, Sending, Done };
    void end(TimePoint now, const char* reason, int status);

    const MachineOptions& options_;
    PacedOutput& out_;
    const Console& console_;
    FlowSender sender_;
    qint64 total_;
    qint64 written_before_; // the transmitter's count before this send (serve mode)
    Phase phase_ = Phase::WaitingForLine;
    TimePoint start_at_{};
    int status_ = EXIT_DONE;
};
