#include "automation/send_line_queue.h"

#include "transfer/line_writer.h"

#include <QDBusConnection>

SendLineQueue::SendLineQueue(std::function<int(const QByteArray&)> send, int limit, QObject* parent)
    : QObject(parent), send_(std::move(send)), limit_(limit) {}

void SendLineQueue::push(const QByteArray& line, const QDBusMessage& call,
                         const QDBusConnection& on) {
    lines_.push_back(line);
    if (call.type() == QDBusMessage::MethodCallMessage) {
        if (int(lines_.size()) <= limit_)
            on.send(call.createReply(QString()));
        else
            held_.push_back({call, on});
    }
    if (!draining_) {
        draining_ = true;
        // Runs after this call has returned, so the caller's answer goes out first.
        QMetaObject::invokeMethod(this, &SendLineQueue::drain, Qt::QueuedConnection);
    }
}

void SendLineQueue::release_one() {
    if (held_.empty())
        return;
    const Held& held = held_.front();
    held.on.send(held.call.createReply(QString()));
    held_.pop_front();
}

void SendLineQueue::clear() {
    lines_.clear();
    while (!held_.empty())
        release_one();
}

void SendLineQueue::drain() {
    if (begin)
        begin();
    // Lines pushed while one is written (the write runs the event loop) join this drain.
    while (!lines_.empty()) {
        const QByteArray line = std::move(lines_.front());
        lines_.pop_front();
        release_one();
        const int result = send_(line);
        if (result != LINE_DONE || (stopped && stopped())) {
            // Cancelled or the port failed: the rest would fare no better.
            clear();
            break;
        }
    }
    draining_ = false;
}
