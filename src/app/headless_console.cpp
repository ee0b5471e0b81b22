#include "app/headless_console.h"

#include "core/messenger.h"

#include <QDateTime>

QString timestamped_line(const QString& text) {
    QString one_line = text;
    one_line.replace(QLatin1Char('\r'), QLatin1Char(' '))
        .replace(QLatin1Char('\n'), QLatin1Char(' '));
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz ")) +
           one_line;
}

int HeadlessConsole::run_box(const QString& title, const QString& body, int) {
    const QString line =
        timestamped_line(body.isEmpty() ? title : title + QStringLiteral(": ") + body);
    const std::lock_guard lock(mutex_);
    std::fprintf(err_, "%s\n", line.toLocal8Bit().constData());
    std::fflush(err_);
    return MR_CANCEL;
}

void HeadlessConsole::print_status(const QString& text) {
    // The status line is set again with the same text now and then (a redraw); a log
    // needs it once.
    const std::lock_guard lock(mutex_);
    if (text == last_status_)
        return;
    last_status_ = text;
    std::fprintf(out_, "%s\n", timestamped_line(text).toLocal8Bit().constData());
    std::fflush(out_);
}
