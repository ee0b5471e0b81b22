#pragma once

#include "remote/http_server.h"

#include <QByteArray>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// The clients of the event stream (GET /api/v1/events): every station's state changes and
// every journal row, as Server-Sent Events. From any thread; a client that has gone is
// dropped at the next event.
class EventHub {
public:
    // Whether a stream's client may still read: asked at every keep-alive and recheck.
    using Allowed = std::function<bool()>;
    // Adds a client whose stream has started; `first` goes to it before any later event.
    // Unset, `allowed` lets it read for as long as it stays.
    void add(const std::shared_ptr<HttpExchange>& stream, const QByteArray& first,
             Allowed allowed = {});
    // One event to every client: "event: NAME", the data on one line.
    void broadcast(const QByteArray& event, const QByteArray& data);
    // A comment to every client, so that a connection nobody reads from any more is found
    // and closed, and proxies keep it open.
    void keep_alive();
    void close_all();
    // Ends the stream of every client that may no longer read (signed out, its account or
    // token gone, accounts made where there were none).
    void recheck();
    int clients() const;

    static QByteArray format(const QByteArray& event, const QByteArray& data, quint64 id);

private:
    void send_all(const QByteArray& text);
    mutable std::mutex mutex_;
    struct Stream {
        std::shared_ptr<HttpExchange> exchange;
        Allowed allowed;
    };
    void end_refused();
    std::vector<Stream> streams_;
    quint64 next_id_ = 0;
};
