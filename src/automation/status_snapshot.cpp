#include "automation/status_snapshot.h"

#include <QMutexLocker>

void StatusSnapshot::publish(const QString& text) {
    // The single-byte form is made here, so that a reader only copies a shared string.
    QString single_byte = QString::fromLatin1(text.toLatin1());
    const QMutexLocker lock(&mutex_);
    dnc_status_ = text;
    status_ = std::move(single_byte);
}

QString StatusSnapshot::dnc_status() const {
    const QMutexLocker lock(&mutex_);
    return dnc_status_;
}

QString StatusSnapshot::status() const {
    const QMutexLocker lock(&mutex_);
    return status_;
}
