/*
 * Keeps the open event streams and writes every event into each of them. broadcast() numbers and
 * formats an event; send_all() drops a stream as soon as its push() is refused. send_all() and
 * end_refused() expect their caller to hold mutex_.
 */
#include "remote/event_hub.h"

QByteArray EventHub::format(const QByteArray& event, const QByteArray& data, quint64 id) {
    // A line break inside the data would end the event: JSON written compact has none.
    QByteArray out;
    out.reserve(event.size() + data.size() + 40);
    out += "id: " + QByteArray::number(id) + "\nevent: " + event + "\ndata: ";
    out += QByteArray(data).replace('\n', ' ');
    out += "\n\n";
    return out;
}

void EventHub::add(const std::shared_ptr<HttpExchange>& stream, const QByteArray& first,
                   Allowed allowed) {
    std::lock_guard lock(mutex_);
    if (!stream->push(first))
        return;
    streams_.push_back({stream, std::move(allowed)});
}

void EventHub::send_all(const QByteArray& text) {
    std::erase_if(streams_, [&](const Stream& s) { return !s.exchange->push(text); });
}

void EventHub::end_refused() {
    std::erase_if(streams_, [](const Stream& s) {
        // The check runs under mutex_, which is not recursive: an `allowed` that calls back into
        // this hub would deadlock.
        if (!s.allowed || s.allowed())
            return false;
        s.exchange->end_stream();
        return true;
    });
}

void EventHub::recheck() {
    std::lock_guard lock(mutex_);
    end_refused();
}

void EventHub::broadcast(const QByteArray& event, const QByteArray& data) {
    std::lock_guard lock(mutex_);
    // Counting up under the lock makes the ids rise in sending order, from 1.
    send_all(format(event, data, ++next_id_));
}

void EventHub::keep_alive() {
    std::lock_guard lock(mutex_);
    end_refused();
    send_all(": keep-alive\n\n");
}

void EventHub::close_all() {
    std::lock_guard lock(mutex_);
    for (const Stream& s : streams_)
        s.exchange->end_stream();
    streams_.clear();
}

int EventHub::clients() const {
    std::lock_guard lock(mutex_);
    return int(streams_.size());
}
