/*
 * Drives a progress bar by polling: started shows it and starts the timer, and each look asks the
 * sample callback for the counts until it reports that nothing moves. The callback is called
 * without a test, so it must be set.
 */
#include "app/ui/transfer_progress.h"

#include <QProgressBar>

TransferProgress::TransferProgress(QProgressBar& bar, std::function<Sample(bool sending)> sample,
                                   QObject* parent)
    : QObject(parent), bar_(bar), sample_(std::move(sample)) {
    timer_.setInterval(look_ms);
    connect(&timer_, &QTimer::timeout, this, &TransferProgress::look);
    bar_.hide();
}

void TransferProgress::started(bool sending) {
    sending_ = sending;
    bar_.setValue(0);
    bar_.show();
    timer_.start();
    // Looks at once, so that the first counts do not wait 250 ms for the timer.
    look();
}

bool TransferProgress::shown() const {
    return bar_.isVisible() || timer_.isActive();
}

void TransferProgress::look() {
    const Sample s = sample_(sending_);
    if (!s.moving) {
        timer_.stop();
        bar_.hide();
        return;
    }
    if (s.total > 0) {
        bar_.setRange(0, s.total);
        // QProgressBar ignores a value outside its range, so a count past the total is held at the
        // end.
        bar_.setValue(std::min(s.done, s.total));
        bar_.setFormat(QStringLiteral("%p %"));
    } else {
        // A receive has no end known beforehand: the count, on a bar that shows motion.
        bar_.setRange(0, 0);
        bar_.setFormat(tr("%1 lines").arg(s.done));
    }
}
