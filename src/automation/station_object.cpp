/*
 * Exposes one served station to bus clients. Property reads are taken from the station at the
 * moment of the call, with no copy kept here, and method calls are passed on to it. The other way,
 * the station's begin and end of a transfer come out as bus signals. The station is held by
 * reference, so it must outlive this object.
 */
#include "automation/station_object.h"

#include "automation/automation_names.h"
#include "core/main_state.h"
#include "editing/line_program_text.h"
#include "station/served_station.h"
#include "station/signal_status_view.h"
#include "station/station.h"
#include "transfer/send_engine.h"
#include "transfer/transfer_events.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include <algorithm>

namespace {

QString kind_name(bool sending) {
    return sending ? QStringLiteral("Send") : QStringLiteral("Receive");
}

} // namespace

StationObject::StationObject(ServedStation& station, QObject* parent)
    : QObject(parent), s_(station) {
    // With this object as the context, Qt drops both connections when it is destroyed, so neither
    // lambda runs on a dead object.
    connect(&s_.station(), &Station::transfer_began, this,
            [this](bool sending) { Q_EMIT TransferStarted(kind_name(sending)); });
    connect(&s_.station(), &Station::transfer_ended, this,
            [this](bool sending, const QString& outcome) {
                Q_EMIT TransferEnded(kind_name(sending), outcome);
            });
}

QString StationObject::Name() const {
    return s_.station().state().current_machine;
}

QString StationObject::State() const {
    return s_.status().text();
}

QString StationObject::CurrentProgram() const {
    return s_.file_name();
}

int StationObject::Progress() const {
    return send_progress(s_.station().state(), s_.text().line_count());
}

void StationObject::LoadFile(const QString& FileName) {
    QString error;
    // An error reply needs a call to answer, so a failed load started inside the process is not
    // reported.
    if (!s_.load_file(FileName, &error) && calledFromDBus())
        sendErrorReply(QString::fromLatin1(automation_names::error_file), error);
}

void StationObject::Send() {
    // Set only around the call, so the name does not stay behind for a transfer begun some other
    // way.
    s_.station().events().next_initiator = QStringLiteral("D-Bus");
    s_.station().send();
    s_.station().events().next_initiator.clear();
}

void StationObject::Receive() {
    s_.station().events().next_initiator = QStringLiteral("D-Bus");
    s_.station().receive();
    s_.station().events().next_initiator.clear();
}

void StationObject::Abort() {
    s_.clear_cancel_action();
}

QString station_object_path(const QString& name) {
    QString path = QStringLiteral("/Stations/");
    for (const char c : name.toUtf8()) {
        // Unsigned, so bytes above 127 do not turn negative: "Mill 1" gives /Stations/Mill_201,
        // and an underscore itself becomes _5f.
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9'))
            path += QLatin1Char(c);
        else
            path += QStringLiteral("_%1").arg(u, 2, 16, QLatin1Char('0'));
    }
    // A lone underscore cannot clash with an escaped name, where two digits follow each
    // underscore.
    if (name.isEmpty())
        path += QLatin1Char('_');
    return path;
}
