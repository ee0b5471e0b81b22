#pragma once

#include <QDBusConnection>
#include <QString>

#include <memory>

class AutoServe;
class AutomationHost;
class QDBusServer;
class StatusSnapshot;
class TransferEvents;
class TVarnelx;
class TVarnelE;
class VarnelxFront;
class WindowMessages;
class SendLineQueue;

// Varnel on the session bus: the automation objects /Varnelx and /VarnelE and the window's
// messages /Messages under the service org.varnel.Varnel. Owning the service name is the
// sign that Varnel runs; a second instance still starts and waits in the bus's queue for
// the name, while its objects stay reachable under its unique bus name.
//
// /Varnelx is VarnelxFront on the bus library's thread: it answers status reads from the
// status the host publishes and hands every other call to TVarnelx, which is registered on
// the automation's inner link (a peer-to-peer connection of this process) and lives on the
// host's thread.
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
    bool open_inner_link(QString* error);
    void close_inner_link();

    AutomationHost& host_;
    QDBusConnection bus_;
    std::shared_ptr<StatusSnapshot> status_;
    std::unique_ptr<TVarnelx> varnelx_;
    std::unique_ptr<TVarnelE> events_;
    std::unique_ptr<WindowMessages> messages_;
    std::unique_ptr<SendLineQueue> queue_;
    std::unique_ptr<QDBusServer> inner_server_;
    QString inner_name_;
    VarnelxFront* front_ = nullptr; // lives on the bus library's thread
    bool started_ = false;
};

// A station's transfer ends and the machine's requests raised as the automation's events
// (AfterSend, AfterReceive, OnGetFile); detach_transfer_events() undoes it.
void attach_transfer_events(TVarnelE& raised, TransferEvents& events, AutoServe& serve);
void detach_transfer_events(TransferEvents& events, AutoServe& serve);
