/*
 * Talks to the external editor through blocking D-Bus calls. link() probes for it by
 * introspection, and the public methods after it are thin wrappers around call(), which sends one
 * method and turns an error reply, a time-out or a missing result into false with the text in
 * error_. Getters write their output parameter only after success, so a failed call leaves the
 * caller's variable as it was. A later success does not clear error_, so read it only right after
 * a failure.
 */
#include "automation/corvid_client.h"

#include "automation/automation_names.h"

#include <QDBusError>
#include <QDBusMessage>

namespace an = automation_names;

CorvidClient::CorvidClient(const QDBusConnection& bus, int timeout_ms)
    : bus_(bus), timeout_ms_(timeout_ms) {}

CorvidClient::Link CorvidClient::link() {
    QDBusMessage msg = QDBusMessage::createMethodCall(
        QString::fromLatin1(an::editor_service), QString::fromLatin1(an::editor_path),
        QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
    const QDBusMessage reply = bus_.call(msg, QDBus::Block, timeout_ms_);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        error_ = reply.errorMessage();
        const QString name = reply.errorName();
        // These errors mean that nobody could be reached under the name, or that the bus itself is
        // gone. Any other error, a time-out included, counts as NoObject.
        if (name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
            name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner") ||
            name == QLatin1String("org.freedesktop.DBus.Error.Disconnected") || !bus_.isConnected())
            return Link::NotInstalled;
        return Link::NoObject;
    }
    const QString xml = reply.arguments().value(0).toString();
    // A plain text search, so the name must follow the tag directly and in double quotes. The
    // closing quote keeps a longer name with the same beginning, such as org.varnel.ICorvidx2,
    // from matching.
    if (!xml.contains(
            QStringLiteral("<interface name=\"%1\"").arg(QLatin1String(an::editor_interface)))) {
        error_ =
            QStringLiteral("The editor has no interface ") + QLatin1String(an::editor_interface);
        return Link::NoObject;
    }
    return Link::Linked;
}

bool CorvidClient::call(const char* method, const QVariantList& args, QVariant* result) {
    QDBusMessage msg = QDBusMessage::createMethodCall(
        QString::fromLatin1(an::editor_service), QString::fromLatin1(an::editor_path),
        QString::fromLatin1(an::editor_interface), QString::fromLatin1(method));
    msg.setArguments(args);
    const QDBusMessage reply = bus_.call(msg, QDBus::Block, timeout_ms_);
    // Also covers a time-out, which QtDBus reports as an error message of its own making.
    if (reply.type() != QDBusMessage::ReplyMessage) {
        error_ = QStringLiteral("Corvid %1: %2").arg(QLatin1String(method), reply.errorMessage());
        return false;
    }
    if (result) {
        // Only callers that pass a result need a value back; the others succeed on an empty reply.
        // Values after the first are ignored.
        if (reply.arguments().isEmpty()) {
            error_ = QStringLiteral("Corvid %1: no answer").arg(QLatin1String(method));
            return false;
        }
        *result = reply.arguments().first();
    }
    return true;
}

bool CorvidClient::start_feed(int mode) {
    return call("StartFeed", {mode}, nullptr);
}

bool CorvidClient::next_line(QString& line) {
    QVariant v;
    if (!call("NextLine", {}, &v))
        return false;
    line = v.toString();
    return true;
}

bool CorvidClient::prepare_feed(const QString& text) {
    return call("PrepareFeed", {text}, nullptr);
}

bool CorvidClient::file_name(QString& name) {
    QVariant v;
    if (!call("GetFileName", {}, &v))
        return false;
    name = v.toString();
    return true;
}

bool CorvidClient::set_file_name(const QString& name) {
    return call("SetFileName", {name}, nullptr);
}

bool CorvidClient::program_text(QString& text) {
    QVariant v;
    if (!call("GetProgramText", {}, &v))
        return false;
    text = v.toString();
    return true;
}

bool CorvidClient::set_program_text(const QString& text) {
    return call("SetProgramText", {text}, nullptr);
}

bool CorvidClient::dialect(int& dialect) {
    QVariant v;
    if (!call("Dialect", {}, &v))
        return false;
    // A value that does not convert becomes 0, which CorvidLink treats as the M98/M99 dialect.
    dialect = v.toInt();
    return true;
}

// The feed loop in CorvidLink asks end_reached(), then next_line(), then calls this once per line,
// even for an empty or subprogram line that it does not send.
bool CorvidClient::advance() {
    return call("Advance", {}, nullptr);
}

bool CorvidClient::end_reached(bool& end) {
    QVariant v;
    if (!call("EndReached", {}, &v))
        return false;
    end = v.toBool();
    return true;
}
