/*
 * Switches the whole application between the desktop's look and a dark one. The first call saves
 * the style name and palette in a function-local static before anything is changed, and going back
 * from the dark look restores that pair. The state is shared by the whole process.
 */
#include "app/ui/program_theme.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

namespace {

struct Look {
    bool saved = false;
    QString style;
    QPalette palette;
};

Look& original() {
    static Look look;
    return look;
}

QPalette carbon_palette() {
    QPalette p;
    const QColor window(45, 45, 48), base(20, 20, 20), text(235, 235, 235);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, window);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::red);
    p.setColor(QPalette::Link, QColor(100, 170, 255));
    p.setColor(QPalette::Highlight, QColor(60, 110, 180));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::PlaceholderText, QColor(140, 140, 140));
    // The calls above set a role for all colour groups, so the disabled greys must come after them
    // or be overwritten.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(120, 120, 120));
    return p;
}

} // namespace

void apply_program_theme(bool carbon) {
    // -1 stands for no call yet, so a first call with false passes the test, saves the look and
    // changes nothing on screen.
    static int in_force = -1;
    if (in_force == int(carbon))
        return;
    Look& look = original();
    if (!look.saved) {
        look.style = QApplication::style()->name();
        look.palette = QApplication::palette();
        look.saved = true;
    }
    if (carbon) {
        // Fusion draws every control from the palette, so the dark colours reach them all.
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setPalette(carbon_palette());
    } else if (in_force == 1) {
        QApplication::setStyle(QStyleFactory::create(look.style));
        QApplication::setPalette(look.palette);
    }
    in_force = int(carbon);
}
