#include "automation/automation_server.h"

#include "automation/automation_host.h"
#include "automation/automation_names.h"
#include "automation/send_line_queue.h"
#include "automation/varnele_object.h"
#include "automation/varnelx_object.h"
#include "automation/window_messages.h"
#include "core/main_state.h"
#include "transfer/auto_serve.h"
#include "transfer/transfer_events.h"

#include <QDBusConnectionInterface>

namespace an = automation_names;

AutomationServer::AutomationServer(AutomationHost& host, const QDBusConnection& bus)
    : bus_(bus), varnelx_(std::make_unique<TVarnelx>(host)),
      events_(std::make_unique<TVarnelE>()), messages_(std::make_unique<WindowMessages>(host)),
      queue_(std::make_unique<SendLineQueue>(
          [&host](const QByteArray& line) { return host.send_line(line); }, bus)) {
    varnelx_->queue_line = [this](const QByteArray& line, const QDBusMessage& call) {
        queue_->push(line, call);
    };
    // Loading a profile and every Stop leave the stop request set, and the line writer
    // sends nothing while it is: lines handed over while no transfer runs clear it. A stop
    // while they go out ends them.
    queue_->begin = [&host] {
        MainState& s = host.state();
        if (!s.sending && !s.editor_feed && !s.send_pending)
            s.stop_request = false;
    };
    queue_->stopped = [&host] { return host.state().stop_request; };
}

AutomationServer::~AutomationServer() {
    if (!started_)
        return;
    bus_.unregisterObject(QString::fromLatin1(an::varnelx_path));
    bus_.unregisterObject(QString::fromLatin1(an::varnele_path));
    bus_.unregisterObject(QString::fromLatin1(an::messages_path));
    bus_.unregisterService(QString::fromLatin1(an::service));
}

bool AutomationServer::start(QString* error) {
    const auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (!bus_.isConnected())
        return fail(QStringLiteral("No session bus: ") + bus_.lastError().message());
    const auto all = QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties;
    if (!bus_.registerObject(QString::fromLatin1(an::varnelx_path), varnelx_.get(), all) ||
        !bus_.registerObject(QString::fromLatin1(an::varnele_path), events_.get(),
                             QDBusConnection::ExportAdaptors) ||
        !bus_.registerObject(QString::fromLatin1(an::messages_path), messages_.get(),
                             QDBusConnection::ExportAllSlots))
        return fail(QStringLiteral("Cannot register the automation objects"));
    started_ = true;
    // A second instance queues for the name and takes it over when the first one ends.
    const auto reply = bus_.interface()->registerService(
        QString::fromLatin1(an::service), QDBusConnectionInterface::QueueService,
        QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid())
        return fail(reply.error().message());
    return true;
}

bool AutomationServer::owns_name() const {
    const auto reply = bus_.interface()->serviceOwner(QString::fromLatin1(an::service));
    return reply.isValid() && reply.value() == bus_.baseService();
}

void attach_transfer_events(TVarnelE& raised, TransferEvents& events, AutoServe& serve) {
    events.after_send = [&raised](TransferOutcome outcome) {
        raised.raise_after_send(outcome_name(outcome));
    };
    events.after_receive = [&raised](TransferOutcome outcome) {
        raised.raise_after_receive(outcome_name(outcome));
    };
    serve.on_get_file = [&raised] { raised.raise_on_get_file(); };
}

void detach_transfer_events(TransferEvents& events, AutoServe& serve) {
    events.after_send = events.after_receive = nullptr;
    serve.on_get_file = nullptr;
}
