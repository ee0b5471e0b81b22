#pragma once

#include "remote/http_server.h"

#include <QByteArray>

#include <memory>
#include <mutex>
#include <vector>

// The clients of the event stream (GET /api/v1/events): every station's state changes and
// every journal row, as Server-Sent Events. From any thread; a client that has gone is
// dropped at the next event.
class EventHub {
public:
    // Adds a client whose stream has started; `first` goes to it before any later event.
    void add(const std::shared_ptr<HttpExchange>& stream, const QByteArray& first);
    // One event to every client: "event: NAME", the data on one line.
    void broadcast(const QByteArray& event, const QByteArray& data);
    // A comment to every client, so that a connection nobody reads from any more is found
    // and closed, and proxies keep it open.
    void keep_alive();
    void close_all();
    int clients() const;

    static QByteArray format(const QByteArray& event, const QByteArray& data, quint64 id);

private:
    void send_all(const QByteArray& text);
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<HttpExchange>> streams_;
    quint64 next_id_ = 0;
};
