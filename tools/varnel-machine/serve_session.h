#pragma once

#include "console.h"
#include "machine_options.h"
#include "session.h"

#include <QByteArray>
#include <QString>

#include <deque>
#include <memory>

class PacedOutput;

// A control that stays on the line across many transfers, as a machine beside a DNC
// server does. It takes commands (one a line) and runs each as one exchange:
//
//   get NAME       asks for a program: "(G* NAME)", then takes the answer
//   request TEXT   sends TEXT as a request and takes the answer
//   tell TEXT      sends TEXT as a transmission that gets no answer ("(S* NAME)", "(X*)")
//   send FILE      sends a program file
//   read           gets ready to read: XON until the server sends, then a reception
//   help, quit
//
// Commands given while an exchange runs wait their turn, and the next one starts only after
// a rest (--rest), as the server needs a moment after a transmission's end to read it and
// reopen its port. Whatever the server sends while no exchange runs is taken as a
// reception. Every reception and answer is saved in the save folder, and the saved path
// reported. After an exchange the line settles for the linger time: late bytes of the
// last one are dropped, not taken for a new reception.
class ServeSession : public Session {
public:
    ServeSession(const MachineOptions& options, PacedOutput& out, const Console& console);
    ~ServeSession() override;

    void start(TimePoint now, bool peer_present) override;
    void on_peer_opened(TimePoint now) override;
    void on_peer_closed(TimePoint now) override;
    void on_byte(unsigned char byte, TimePoint at) override;
    void on_time(TimePoint now) override;
    std::optional<TimePoint> next_deadline() const override;
    void abort(TimePoint now, const char* reason, int status) override;
    void on_command(const QByteArray& line, TimePoint now) override;
    bool finished() const override { return finished_; }
    int exit_status() const override { return status_; }

private:
    struct Command {
        QString verb;
        QString argument;
    };
    void start_next(TimePoint now);
    void start_command(const QString& verb, const QString& argument, TimePoint now);
    void finish_exchange(TimePoint now);
    QString save_path(const QString& wanted) const;
    QString numbered_path(const QString& stem) const;

    const MachineOptions& options_;
    PacedOutput& out_;
    const Console& console_;
    bool peer_present_ = false;
    // The running exchange and the options it reads (kept alive as long as it is).
    std::unique_ptr<MachineOptions> exchange_options_;
    std::unique_ptr<Session> exchange_;
    QString exchange_file_;
    std::deque<Command> queue_;
    std::optional<TimePoint> settle_until_; // late bytes of the last exchange are dropped
    std::optional<TimePoint> rest_until_;   // the next command waits for the server
    bool finished_ = false;
    int status_ = EXIT_DONE;
};
