#pragma once

#include "console.h"
#include "flow_sender.h"
#include "machine_options.h"
#include "receive_session.h"
#include "session.h"
#include "xon_starter.h"

// A control asking an Auto Serve server for a program: it sends the request lines, sends
// XON to say it is ready to read, and takes the answer like a reception. The server closes
// and reopens its port between the request and the answer, so the line closing before the
// answer has begun is no hang-up. The summary reports the time from the last XON (the one
// the server answered) to the first byte of the answer.
class RequestSession : public Session {
public:
    RequestSession(const MachineOptions& options, const QByteArray& request, PacedOutput& out,
                   const Console& console);

    void start(TimePoint now, bool peer_present) override;
    void on_peer_opened(TimePoint now) override;
    void on_peer_closed(TimePoint now) override;
    void on_byte(unsigned char byte, TimePoint at) override;
    void on_time(TimePoint now) override;
    std::optional<TimePoint> next_deadline() const override;
    void abort(TimePoint now, const char* reason, int status) override;
    bool finished() const override { return answer_.finished(); }
    int exit_status() const override { return answer_.exit_status(); }

private:
    enum class Phase { WaitingForLine, Pausing, SendingRequest, AwaitingAnswer, Answer };
    QString summary_extra() const;

    const MachineOptions& options_;
    const Console& console_;
    FlowSender sender_;
    XonStarter xon_;
    ReceiveSession answer_;
    Phase phase_ = Phase::WaitingForLine;
    TimePoint start_at_{};
    std::optional<TimePoint> request_sent_at_;
    std::optional<TimePoint> first_byte_at_;
    std::optional<TimePoint> xon_before_answer_;
};
