/*
 * Paints dots that drift outwards from the centre as their depth shrinks. The timer, started on
 * show and stopped on hide, calls advance, which moves the stars and asks for a repaint;
 * paintEvent only reads them.
 */
#include "app/ui/star_field.h"

#include <QPainter>

namespace {
constexpr int kStarCount = 90;
constexpr int kFrameMs = 40; // 25 frames a second is smooth enough for a few dots
constexpr double kSpeed = 0.012;
constexpr double kNearest = 0.02;
} // namespace

StarField::StarField(QWidget* parent) : QWidget(parent), random_(20240601u) {
    // With this set Qt does not clear the background, so paintEvent has to fill the whole widget
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    stars_.reserve(kStarCount);
    for (int i = 0; i < kStarCount; ++i)
        stars_.push_back(new_star(random_.bounded(1.0) + kNearest));
    timer_.setInterval(kFrameMs);
    connect(&timer_, &QTimer::timeout, this, &StarField::advance);
}

StarField::Star StarField::new_star(double z) {
    return {random_.bounded(2.0) - 1.0, random_.bounded(2.0) - 1.0, z};
}

void StarField::advance() {
    for (Star& star : stars_) {
        star.z -= kSpeed;
        // Replacing the star here keeps z clear of zero for the division in paintEvent. From depth
        // 1 that takes about 82 steps, some 3.3 seconds.
        if (star.z <= kNearest)
            star = new_star(1.0);
    }
    update();
}

void StarField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const double cx = width() / 2.0;
    const double cy = height() / 2.0;
    for (const Star& star : stars_) {
        // In a field 400 wide, x 0.5 at z 0.5 lands on 300; at z 0.25 it reaches 400 and is
        // skipped.
        const double px = cx + star.x / star.z * cx * 0.5;
        const double py = cy + star.y / star.z * cy * 0.5;
        if (px < 0 || py < 0 || px >= width() || py >= height())
            continue;
        // Near stars are brighter and bigger.
        const int shade = qBound(40, int(255 * (1.0 - star.z)), 255);
        const double size = star.z < 0.3 ? 2.0 : 1.0;
        painter.fillRect(QRectF(px, py, size, size), QColor(shade, shade, shade));
    }
}

void StarField::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    timer_.start();
}

void StarField::hideEvent(QHideEvent* event) {
    timer_.stop();
    QWidget::hideEvent(event);
}
