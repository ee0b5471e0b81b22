/*
 * An event filter on the application object sees events before their receivers do, and returning
 * true for a timer event there stops its delivery.
 */
#include "core/timer_hold.h"

#include <QCoreApplication>
#include <QEvent>

TimerHold::TimerHold() {
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

TimerHold::~TimerHold() {
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool TimerHold::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Timer)
        return true;
    return QObject::eventFilter(watched, event);
}
