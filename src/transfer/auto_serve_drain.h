#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

class SerialDevice;

// Waits until what was written to the port has left it, then runs a step that would
// otherwise throw the rest away (the Auto Serve reset purges the port's queues, and the
// answer's last characters, its DC4 among them, may still be on their way). The port
// reports its empty transmit queue; a port that never does is given `max_ms`.
class OutputDrainWait : public QObject {
    Q_OBJECT
public:
    OutputDrainWait();

    void start(SerialDevice& device, int max_ms, std::function<void()> then);
    void cancel();
    bool waiting() const { return timer_.isActive(); }

private:
    void finish();

    QTimer timer_;
    QMetaObject::Connection drained_;
    std::function<void()> then_;
};
