#include "app/ui/title_room.h"

#include <QFontMetrics>

int width_for_title(const QWidget& window) {
    // Frames draw titles in about the window's font, often bold; the buttons (close, and
    // maybe help and maximize) take about 120 pixels.
    QFont font = window.font();
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(window.windowTitle()) + 120;
}

void make_room_for_titles(std::initializer_list<QWidget*> windows) {
    for (QWidget* w : windows) {
        if (!w)
            continue;
        const int needed = width_for_title(*w);
        if (w->minimumWidth() == w->maximumWidth()) {
            if (w->maximumWidth() < needed)
                w->setFixedWidth(needed);
        } else if (w->minimumWidth() < needed) {
            w->setMinimumWidth(needed);
        }
    }
}
