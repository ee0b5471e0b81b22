#include "automation/varnelx_front.h"

#include "automation/automation_names.h"
#include "automation/status_snapshot.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>

#include <limits>

namespace {

// A handed-over call waits as long as TVarnelx takes: the caller's own timeout applies.
constexpr int no_timeout = std::numeric_limits<int>::max();

} // namespace

VarnelxFront::VarnelxFront(std::shared_ptr<const StatusSnapshot> status,
                           const QDBusConnection& inner)
    : status_(std::move(status)), inner_(inner) {}

QString VarnelxFront::introspect(const QString&) const {
    return {};
}

bool VarnelxFront::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
    if (!answer_status_read(message, connection))
        hand_over(message, connection);
    return true;
}

// Properties.Get(org.varnel.IVarnelx, Status | DNCStatus), matched as Qt D-Bus matches a
// property read (the interface of the call may be left out), answered as Qt D-Bus answers it.
bool VarnelxFront::answer_status_read(const QDBusMessage& message,
                                      const QDBusConnection& connection) {
    if (message.member() != QLatin1String("Get") || message.signature() != QLatin1String("ss") ||
        !(message.interface().isEmpty() ||
          message.interface() == QLatin1String("org.freedesktop.DBus.Properties")))
        return false;
    const QList<QVariant> args = message.arguments();
    if (args.size() != 2 ||
        args.at(0).toString() != QLatin1String(automation_names::varnelx_interface))
        return false;
    const QString property = args.at(1).toString();
    const bool dnc = property == QLatin1String("DNCStatus");
    if (!dnc && property != QLatin1String("Status"))
        return false;
    if (under_way_.contains(message.service()))
        return false;
    if (message.isReplyRequired()) {
        const QString text = dnc ? status_->dnc_status() : status_->status();
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(text))));
    }
    return true;
}

void VarnelxFront::hand_over(const QDBusMessage& message, const QDBusConnection& connection) {
    QDBusMessage call = QDBusMessage::createMethodCall(QString(), message.path(),
                                                       message.interface(), message.member());
    call.setArguments(message.arguments());
    // Sent with an answer asked for even when the caller wants none: its end is counted,
    // so that the caller's later reads wait behind it.
    auto* watcher = new QDBusPendingCallWatcher(inner_.asyncCall(call, no_timeout), this);
    const QString client = message.service();
    ++under_way_[client];
    ++total_under_way_;
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this,
                     [this, message, connection, client](QDBusPendingCallWatcher* done) {
                         done->deleteLater();
                         if (--under_way_[client] == 0)
                             under_way_.remove(client);
                         --total_under_way_;
                         if (!message.isReplyRequired())
                             return;
                         const QDBusMessage answer = done->reply();
                         if (answer.type() == QDBusMessage::ErrorMessage)
                             connection.send(message.createErrorReply(answer.errorName(),
                                                                      answer.errorMessage()));
                         else
                             connection.send(message.createReply(answer.arguments()));
                     });
}
