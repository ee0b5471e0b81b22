#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

struct TransferContext;

// An unattended server must outlive an unplugged adapter. While Auto Serve is on and its
// port is lost (the device hung up or failed) or cannot be opened, this tries the same
// configured device again every few seconds, quietly: one status text says what the server
// waits for, and a failed attempt shows nothing more. Once the port opens, `rearm` makes
// the server wait for the machine's next request.
//
// Nothing polls: a single-shot timer is armed after each failed attempt, and it stops as
// soon as Auto Serve is switched off, the port is open again or the window closes.
class AutoServeRecovery : public QObject {
    Q_OBJECT
public:
    static constexpr int retry_ms = 2000;

    explicit AutoServeRecovery(TransferContext& ctx, QObject* parent = nullptr);
    ~AutoServeRecovery() override;

    // Puts the server back to waiting for a request on the reopened port.
    std::function<void()> rearm;
    // The window is closing: nothing is tried any more.
    std::function<bool()> closing;

    // The port is not open under Auto Serve: say so, and try again until it opens. A call
    // while the tries go on only shows the status again.
    void watch();
    // No more tries (Auto Serve off); the status line is left as it is.
    void stop();
    bool active() const { return timer_.isActive() || trying_; }
    // Attempts made since the last loss (for tests and the status).
    int attempts() const { return attempts_; }

    // The status text while the server waits for its port.
    QString waiting_text() const;

private:
    void attempt();
    void on_lost();

    TransferContext& ctx_;
    QTimer timer_;
    bool trying_ = false;
    int attempts_ = 0;
    QString reason_;
};
