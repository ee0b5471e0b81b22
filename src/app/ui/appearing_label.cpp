/*
 * Shows a text letter by letter: a timer raises the count of letters in view, and painting draws
 * just that much of each line. Setting a text resets the count and the size; start() then runs the
 * timer until the count reaches the total, and the finished signal lets an owner chain the next
 * step.
 */
#include "app/ui/appearing_label.h"

#include <QPainter>

namespace {
constexpr int kLetterMs = 35;
}

AppearingLabel::AppearingLabel(QWidget* parent) : QWidget(parent) {
    timer_.setInterval(kLetterMs);
    connect(&timer_, &QTimer::timeout, this, &AppearingLabel::step);
}

void AppearingLabel::setText(const QString& text) {
    timer_.stop();
    text_ = text;
    shown_ = 0;
    updateGeometry();
    resize(sizeHint());
    update();
}

void AppearingLabel::setColor(const QColor& color) {
    color_ = color;
    update();
}

int AppearingLabel::letter_count() const {
    // Line breaks take no tick of their own: "AB\nC" has 4 characters but 3 letters.
    return int(text_.size() - text_.count(QLatin1Char('\n')));
}

void AppearingLabel::start() {
    shown_ = 0;
    update();
    // A text without letters would otherwise wait for a tick; it reports its end right away,
    // inside start().
    if (is_finished()) {
        Q_EMIT finished();
        return;
    }
    timer_.start();
}

void AppearingLabel::finish() {
    // A label already at its end does not emit a second time. One that was never started still
    // jumps to its end and emits.
    if (is_finished() && !timer_.isActive())
        return;
    timer_.stop();
    shown_ = letter_count();
    update();
    Q_EMIT finished();
}

void AppearingLabel::stop() {
    timer_.stop();
}

void AppearingLabel::step() {
    ++shown_;
    update();
    if (is_finished()) {
        // Stopped before the signal goes out, so a slot may call start() again without having its
        // timer halted here.
        timer_.stop();
        Q_EMIT finished();
    }
}

QString AppearingLabel::shown_text() const {
    QString out;
    int letters = 0;
    for (QChar c : text_) {
        // Tested before the character is added, so a line break appears only together with the
        // letter after it: 2 letters of "AB\nC" give "AB", 3 give the whole text.
        if (letters == shown_)
            break;
        out += c;
        if (c != QLatin1Char('\n'))
            ++letters;
    }
    return out;
}

QSize AppearingLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    int width = 0;
    const QStringList lines = text_.split(QLatin1Char('\n'));
    for (const QString& line : lines)
        width = qMax(width, metrics.horizontalAdvance(line));
    // An empty text still splits into one empty line, so the label keeps the height of one line.
    return {width + 2, int(lines.size()) * metrics.lineSpacing()};
}

void AppearingLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(color_);
    painter.setFont(font());
    const QFontMetrics metrics(font());
    // Each line is centred by its full width, so letters stay put as they appear.
    const QStringList full = text_.split(QLatin1Char('\n'));
    const QStringList shown = shown_text().split(QLatin1Char('\n'));
    for (int i = 0; i < shown.size() && i < full.size(); ++i) {
        const int x = (width() - metrics.horizontalAdvance(full[i])) / 2;
        const int baseline = i * metrics.lineSpacing() + metrics.ascent();
        painter.drawText(QPoint(x, baseline), shown[i]);
    }
}
