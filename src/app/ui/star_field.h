#pragma once

#include <QRandomGenerator>
#include <QTimer>
#include <QWidget>

#include <vector>

// A field of stars flying towards the viewer, painted on black. It moves only while it is
// on screen: hiding it (or its window) stops the timer, so a hidden about box costs no CPU.
class StarField : public QWidget {
    Q_OBJECT
public:
    explicit StarField(QWidget* parent = nullptr);

    bool is_running() const { return timer_.isActive(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Star {
        double x; // -1..1 across the field
        double y; // -1..1 down the field
        double z; // distance, 1 far away, towards 0 near
    };

    void advance();
    Star new_star(double z);

    QTimer timer_;
    QRandomGenerator random_;
    std::vector<Star> stars_;
};
