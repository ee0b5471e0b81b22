#pragma once

#include <QMutex>
#include <QString>

// The status line as the automation answers reads of it without the host's thread: the
// host's thread publishes every new text as it is shown, and the bus library's thread
// reads the last one. `DNCStatus` is the text as shown, `Status` its single-byte form.
class StatusSnapshot {
public:
    void publish(const QString& text);
    QString dnc_status() const;
    QString status() const;

private:
    mutable QMutex mutex_;
    QString dnc_status_;
    QString status_;
};
