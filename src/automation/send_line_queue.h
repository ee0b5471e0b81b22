#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>

#include <deque>
#include <functional>

// Lines that automation clients hand over one call at a time (SendLine). Each call is
// answered as soon as its line is queued, so a client can hand over the next line while
// this one is on the wire and the line never idles between calls; the lines go out one
// after another, in order, on the user-interface thread. When `limit` lines are waiting,
// the answer to the next call is held back until one has gone out: a fast client is
// slowed to the line's pace instead of filling memory.
class SendLineQueue : public QObject {
    Q_OBJECT
public:
    // `send` writes one line and returns a LineResult.
    explicit SendLineQueue(std::function<int(const QByteArray&)> send, int limit = 64,
                           QObject* parent = nullptr);

    // Queues `line`. `call` is the D-Bus call to answer (none for a direct call), on the
    // connection it came on: answered at once while fewer than `limit` lines wait, else
    // when a line has gone out.
    void push(const QByteArray& line, const QDBusMessage& call = QDBusMessage(),
              const QDBusConnection& on = QDBusConnection(QString()));
    // Drops the waiting lines (Abort); held calls are answered.
    void clear();
    int waiting() const { return int(lines_.size()); }

    // Runs before the first line of a drain (the queue was empty).
    std::function<void()> begin;
    // Asked after every line: true ends the drain and drops the waiting lines.
    std::function<bool()> stopped;
    bool draining() const { return draining_; }

private:
    void drain();
    void release_one();

    struct Held {
        QDBusMessage call;
        QDBusConnection on;
    };

    std::function<int(const QByteArray&)> send_;
    int limit_;
    std::deque<QByteArray> lines_;
    std::deque<Held> held_;
    bool draining_ = false;
};
