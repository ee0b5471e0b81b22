#include "automation/automation_server.h"

#include "automation/automation_host.h"
#include "automation/automation_names.h"
#include "automation/send_line_queue.h"
#include "automation/status_snapshot.h"
#include "automation/varnele_object.h"
#include "automation/varnelx_front.h"
#include "automation/varnelx_object.h"
#include "automation/window_messages.h"
#include "core/main_state.h"
#include "transfer/auto_serve.h"
#include "transfer/transfer_events.h"

#include <QDBusConnectionInterface>
#include <QDBusServer>
#include <QDeadlineTimer>
#include <QThread>

#include <utility>

namespace an = automation_names;

namespace {

const auto varnelx_exports = QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties;

} // namespace

AutomationServer::AutomationServer(AutomationHost& host, const QDBusConnection& bus)
    : host_(host), bus_(bus), status_(std::make_shared<StatusSnapshot>()),
      varnelx_(std::make_unique<TVarnelx>(host)), events_(std::make_unique<TVarnelE>()),
      messages_(std::make_unique<WindowMessages>(host)),
      queue_(std::make_unique<SendLineQueue>(
          [&host](const QByteArray& line) { return host.send_line(line); })) {
    // The status as it is now, then every change as it is shown.
    status_->publish(host.status_text());
    host.watch_status([status = status_](const QString& text) { status->publish(text); });
    varnelx_->queue_line = [this](const QByteArray& line, const QDBusMessage& call,
                                  const QDBusConnection& on) { queue_->push(line, call, on); };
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
    host_.watch_status(nullptr);
    if (started_) {
        bus_.unregisterObject(QString::fromLatin1(an::varnelx_path));
        bus_.unregisterObject(QString::fromLatin1(an::varnele_path));
        bus_.unregisterObject(QString::fromLatin1(an::messages_path));
        bus_.unregisterService(QString::fromLatin1(an::service));
    }
    close_inner_link();
}

// The inner link: a peer-to-peer connection of this process to itself. Its server side
// carries TVarnelx at /Varnelx; its client side is where VarnelxFront hands calls over.
// The server takes connections of this user only, who reaches /Varnelx on the session bus
// anyway: every connection is served, so no other could take our place.
bool AutomationServer::open_inner_link(QString* error) {
    inner_server_ = std::make_unique<QDBusServer>();
    if (!inner_server_->isConnected()) {
        *error = QStringLiteral("Cannot open the automation's inner link: ") +
                 inner_server_->lastError().message();
        return false;
    }
    // Qt D-Bus holds a new connection's calls until this has run on our thread.
    QObject::connect(inner_server_.get(), &QDBusServer::newConnection, inner_server_.get(),
                     [this](const QDBusConnection& connection) {
                         QDBusConnection(connection)
                             .registerObject(QString::fromLatin1(an::varnelx_path), varnelx_.get(),
                                             varnelx_exports);
                     });
    inner_name_ = QStringLiteral("varnel-automation-%1").arg(quintptr(this), 0, 16);
    const QDBusConnection inner =
        QDBusConnection::connectToPeer(inner_server_->address(), inner_name_);
    if (!inner.isConnected()) {
        *error = QStringLiteral("Cannot open the automation's inner link: ") +
                 inner.lastError().message();
        return false;
    }
    front_ = new VarnelxFront(status_, inner);
    // The bus library's own thread: the one its connection interface object lives on.
    front_->moveToThread(bus_.interface()->thread());
    return true;
}

void AutomationServer::close_inner_link() {
    if (front_) {
        // An answer TVarnelx has given (a Close answers before it closes) still goes out
        // through the front; waiting is bounded, as a call TVarnelx never runs (or a
        // SendLine whose answer the queue holds) stays open.
        const QDeadlineTimer deadline(250);
        while (front_->under_way() > 0 && !deadline.hasExpired())
            QThread::msleep(1);
        // Qt D-Bus waits on its own thread for the end of an object it has had registered,
        // so the front must not end there: it comes back to this thread first. (That thread
        // never waits for this one, so asking it is safe.) A front whose thread has already
        // ended is left as it is: ending it here would wait for that thread.
        VarnelxFront* front = std::exchange(front_, nullptr);
        QThread* here = QThread::currentThread();
        if (front->thread()->isRunning()) {
            QMetaObject::invokeMethod(
                front, [front, here] { front->moveToThread(here); }, Qt::BlockingQueuedConnection);
            delete front;
        }
    }
    if (!inner_name_.isEmpty())
        QDBusConnection::disconnectFromPeer(inner_name_);
    inner_server_.reset();
}

bool AutomationServer::start(QString* error) {
    const auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (!bus_.isConnected())
        return fail(QStringLiteral("No session bus: ") + bus_.lastError().message());
    QString inner_error;
    if (!open_inner_link(&inner_error))
        return fail(inner_error);
    if (!bus_.registerVirtualObject(QString::fromLatin1(an::varnelx_path), front_) ||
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
    // Compares unique connection names, since the owner may be another instance. With no owner the
    // reply is an error and the result is false.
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
