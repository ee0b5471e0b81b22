/*
 * Whichever comes first, the port's empty-queue signal or the timeout, leads to finish(), which
 * disarms both and runs the stored step once.
 */
#include "transfer/auto_serve_drain.h"

#include "serial/serial_device.h"

OutputDrainWait::OutputDrainWait() {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &OutputDrainWait::finish);
}

void OutputDrainWait::start(SerialDevice& device, int max_ms, std::function<void()> then) {
    cancel();
    then_ = std::move(then);
    drained_ =
        connect(&device, &SerialDevice::transmit_queue_empty, this, &OutputDrainWait::finish);
    timer_.start(max_ms);
}

void OutputDrainWait::cancel() {
    disconnect(drained_);
    timer_.stop();
    then_ = nullptr;
}

void OutputDrainWait::finish() {
    // Moved out first because cancel() clears then_; the step may then call start() again without
    // its new wait being wiped.
    std::function<void()> then = std::move(then_);
    cancel();
    if (then)
        then();
}
