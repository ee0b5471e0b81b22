/*
 * Sends each message to the modal box or the status line, with diverts as the one test behind ask
 * and show_message, which differ in what they note and return when no box appears.
 */
#include "core/messenger.h"

#include <QDir>

bool Messenger::diverts(int message_type) const {
    return remote_.use_internet_server && message_type != MT_ALWAYS;
}

int Messenger::ask(const QString& title, const QString& body, int message_type) {
    if (!diverts(message_type))
        return box_.run_box(title, body, message_type);
    status_.note(diverted_text(title, body));
    return message_type == MT_QUESTION ? MR_CANCEL : MR_DIVERTED;
}

// Line breaks collapse to single blanks to suit the status line, and a body that repeats its title
// is noted once.
QString diverted_text(const QString& title, const QString& body) {
    QString text = body.simplified();
    const QString head = title.simplified();
    if (text.isEmpty())
        return head;
    if (!head.isEmpty() && head != text)
        text = head + QStringLiteral(": ") + text;
    return text;
}

int Messenger::show_message(const QString& title, const QString& body, int message_type) {
    if (diverts(message_type)) {
        status_.note(title);
        return MR_DIVERTED;
    }
    return box_.run_box(title, body, message_type);
}

QString message_body_text(const QString& body) {
    const QChar sep = QDir::separator();
    QString out;
    // The spare room covers eight separators before the string must grow.
    out.reserve(body.size() + 8);
    for (QChar c : body) {
        out += c;
        if (c == sep || c == QLatin1Char('\\'))
            out += QChar(zero_width_space);
    }
    return out;
}
