/*
 * Works out the machine selector's row count and the caption from the arguments alone.
 */
#include "app/startup.h"

int machine_dropdown_rows(int machines) {
    return machines <= 20 ? machines + 1 : 20;
}

QString window_caption(const QString& title, int http_port, const QString& folder) {
    QString c = QLatin1Char(' ') + title;
    // Port 0 adds nothing: " T[/nc]".
    if (http_port > 0)
        c += QLatin1Char(':') + QString::number(http_port);
    return c + QLatin1Char('[') + folder + QLatin1Char(']');
}
