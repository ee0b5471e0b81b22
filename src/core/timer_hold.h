#pragma once

#include <QObject>

// While it lives, the timer events of this thread are held back. A Qt timer whose event is
// not delivered stays armed, so every held timer fires once the hold ends: the work that
// timers start (the remote page's actions, Auto Serve's steps, the port's recovery) waits
// for a long edit of the program instead of running in the middle of it.
class TimerHold : public QObject {
public:
    TimerHold();
    ~TimerHold() override;
    TimerHold(const TimerHold&) = delete;
    TimerHold& operator=(const TimerHold&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
