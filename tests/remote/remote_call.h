#pragma once

#include "remote/remote_handler.h"

#include <QDeadlineTimer>
#include <QtTest>

#include <atomic>
#include <thread>

// Fields as a browser sends them: "pagetype=web&command=Send".
inline FormFields form(const QByteArray& query) {
    FormFields f;
    f.add(query);
    return f;
}

// Calls the handler from a thread of its own, as the server does, while this (main) thread
// runs its events: the handler's steps on the main thread and the polling timer run here.
inline RemoteReply call_handler(RemoteHandler& handler, const FormFields& fields) {
    RemoteReply reply;
    std::atomic<bool> done{false};
    std::thread caller([&] {
        reply = handler.IdHTTPServer1CommandGet(fields);
        done = true;
    });
    const QDeadlineTimer deadline(60000);
    while (!done && !deadline.hasExpired())
        QTest::qWait(5);
    caller.join();
    return reply;
}
