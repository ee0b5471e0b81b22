#pragma once

#include <QApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

// Runs `act` on the next modal window as soon as it is up. A modal that `act` leaves open
// (a failed check returns early) is closed right after, so a test can never hang on it;
// if no modal comes up within ten seconds the watch gives up.
inline void answer_next_modal(std::function<void(QWidget*)> act) {
    auto* poll = new QTimer(qApp);
    const QDeadlineTimer deadline(10000);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act, deadline] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal && !deadline.hasExpired())
            return;
        poll->stop();
        poll->deleteLater();
        if (!modal)
            return;
        QPointer<QWidget> guard(modal);
        act(modal);
        if (guard && guard->isVisible() && QApplication::activeModalWidget() == guard)
            guard->close();
    });
    poll->start(5);
}
