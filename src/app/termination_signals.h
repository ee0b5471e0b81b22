#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM and SIGINT as a Qt signal on the main thread. The handler only writes the signal
// number into a socket pair; the event loop reads it, so the program closes in order
// (port purged, settings written) instead of dying in the middle of a write.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    bool installed() const { return notifier_ != nullptr; }

Q_SIGNALS:
    void termination_requested(int signal_number);

private:
    void read_signal();
    QSocketNotifier* notifier_ = nullptr;
};
