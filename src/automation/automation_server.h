#pragma once

#include <QDBusConnection>
#include <QString>

#include <memory>

class AutoServe;
class AutomationHost;
class TransferEvents;
class TVarnelx;
class TVarnelE;
class WindowMessages;
class SendLineQueue;

// Varnel on the session bus: the automation objects /Varnelx and /VarnelE and the window's
// messages /Messages under the service org.varnel.Varnel. Owning the service name is the
// sign that Varnel runs; a second instance still starts and waits in the bus's queue for
// the name, while its objects stay reachable under its unique bus name.
class AutomationServer {
public:
    AutomationServer(AutomationHost& host, const QDBusConnection& bus);
    ~AutomationServer();
    AutomationServer(const AutomationServer&) = delete;
    AutomationServer& operator=(const AutomationServer&) = delete;

    // Registers the objects and asks for the service name. False, with the reason in
    // `error`, when there is no bus or an object could not be registered.
    bool start(QString* error = nullptr);
    // True while this process owns the service name.
    bool owns_name() const;

    TVarnelx& varnelx() { return *varnelx_; }
    TVarnelE& events() { return *events_; }
    SendLineQueue& line_queue() { return *queue_; }

private:
    QDBusConnection bus_;
    std::unique_ptr<TVarnelx> varnelx_;
    std::unique_ptr<TVarnelE> events_;
    std::unique_ptr<WindowMessages> messages_;
    std::unique_ptr<SendLineQueue> queue_;
    bool started_ = false;
};

// A station's transfer ends and the machine's requests raised as the automation's events
// (AfterSend, AfterReceive, OnGetFile); detach_transfer_events() undoes it.
void attach_transfer_events(TVarnelE& raised, TransferEvents& events, AutoServe& serve);
void detach_transfer_events(TransferEvents& events, AutoServe& serve);
