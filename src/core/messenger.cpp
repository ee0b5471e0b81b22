#include "core/messenger.h"

#include <QDir>

int Messenger::show_message(const QString& title, const QString& body, int message_type) {
    if (remote_.use_internet_server && message_type != MT_ALWAYS) {
        status_.note(title);
        return MR_DIVERTED;
    }
    return box_.run_box(title, body, message_type);
}

QString message_body_text(const QString& body) {
    const QChar sep = QDir::separator();
    QString out;
    out.reserve(body.size() + 8);
    for (QChar c : body) {
        out += c;
        if (c == sep || c == QLatin1Char('\\'))
            out += QChar(zero_width_space);
    }
    return out;
}
