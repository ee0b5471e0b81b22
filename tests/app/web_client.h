#pragma once

// A plain HTTP client for the tests of the dashboard's API: one request with any method,
// headers and body, answered within 30 s, and an event stream read for a while.

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

#include <httplib.h>

#include <functional>
#include <string>

struct WebReply {
    int status = 0; // 0: no answer
    QByteArray body;
    httplib::Headers headers;
    // Header names compare without regard to case. A header that is absent and one that is empty
    // both give an empty array.
    QByteArray header(const char* name) const {
        const auto it = headers.find(name);
        return it == headers.end() ? QByteArray() : QByteArray::fromStdString(it->second);
    }
    // A body that is no JSON, or whose top level is an array, gives an empty object.
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

using WebHeaders = QList<QPair<QByteArray, QByteArray>>;

inline WebReply web_request(int port, const QByteArray& method, const QByteArray& target,
                            const WebHeaders& headers = {}, const QByteArray& body = {}) {
    httplib::Client c("127.0.0.1", port);
    // The target goes out as written, so the caller must percent-encode it.
    c.set_url_encode(false);
    c.set_read_timeout(30);
    c.set_connection_timeout(10);
    httplib::Request req;
    req.method = method.toStdString();
    req.path = target.toStdString();
    for (const auto& [name, value] : headers)
        req.headers.emplace(name.toStdString(), value.toStdString());
    req.body = body.toStdString();
    if (!body.isEmpty() && !req.has_header("Content-Type"))
        req.headers.emplace("Content-Type", "application/octet-stream");
    httplib::Response res;
    httplib::Error error = httplib::Error::Success;
    WebReply r;
    if (c.send(req, res, error)) {
        r.status = res.status;
        r.body = QByteArray::fromStdString(res.body);
        r.headers = res.headers;
    }
    return r;
}

inline WebHeaders bearer(const QByteArray& token) {
    return {{"Authorization", "Bearer " + token}};
}

// Reads an event stream for `ms` (or until `enough` says so): its status and what came.
inline WebReply read_events(int port, const WebHeaders& headers, int ms,
                            const std::function<bool(const QByteArray&)>& enough = {}) {
    httplib::Client c("127.0.0.1", port);
    // The limit holds for each read: 2500 ms gives 3 s. It is what ends a silent stream, since the
    // clock is looked at only when data comes.
    c.set_read_timeout(std::max(1, ms / 1000 + 1));
    httplib::Headers h;
    for (const auto& [name, value] : headers)
        h.emplace(name.toStdString(), value.toStdString());
    WebReply r;
    QElapsedTimer clock;
    clock.start();
    c.Get(
        "/api/v1/events", h,
        [&](const httplib::Response& res) {
            r.status = res.status;
            r.headers = res.headers;
            return true;
        },
        [&](const char* data, size_t n) {
            r.body.append(data, qsizetype(n));
            // `enough` sees everything gathered so far; returning false ends the request, and `r`
            // keeps what came.
            return clock.elapsed() < ms && !(enough && enough(r.body));
        });
    return r;
}

// One event of a stream: its name and its data as JSON.
struct StreamEvent {
    QByteArray name;
    QJsonObject data;
};

// A blank line closes an event, and one without a name is dropped. The empty piece after a final
// newline closes one too. A second data line replaces the first.
inline QList<StreamEvent> parse_events(const QByteArray& stream) {
    QList<StreamEvent> out;
    StreamEvent e;
    for (const QByteArray& line : stream.split('\n')) {
        if (line.isEmpty()) {
            if (!e.name.isEmpty())
                out.append(e);
            e = {};
        } else if (line.startsWith("event: ")) {
            e.name = line.mid(7);
        } else if (line.startsWith("data: ")) {
            e.data = QJsonDocument::fromJson(line.mid(6)).object();
        }
    }
    return out;
}
