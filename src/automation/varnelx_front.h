#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QHash>
#include <QString>

#include <atomic>
#include <memory>

class StatusSnapshot;

// What the bus sees at /Varnelx. It lives on the bus library's own thread and answers a
// read of `Status` or `DNCStatus` there, from the status the host publishes, so that a
// client polling the status line never waits for the host's thread. Every other call is
// handed unchanged to TVarnelx over the automation's inner link (a private peer-to-peer
// connection of this process, on which TVarnelx is registered at the same path), and
// TVarnelx's answer, reply or error, goes back to the caller as it came: the members,
// properties, introspection and errors are Qt D-Bus's own for TVarnelx.
//
// A read is answered from the snapshot only when the same client has no earlier call
// still under way, so a client's reads never overtake its own writes.
class VarnelxFront : public QDBusVirtualObject {
public:
    VarnelxFront(std::shared_ptr<const StatusSnapshot> status, const QDBusConnection& inner);

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
    // Not asked: introspection is handed to TVarnelx like any other call.
    QString introspect(const QString& path) const override;

    // Calls handed over and not yet answered, of all clients (read from any thread).
    int under_way() const { return total_under_way_.load(); }

private:
    bool answer_status_read(const QDBusMessage& message, const QDBusConnection& connection);
    void hand_over(const QDBusMessage& message, const QDBusConnection& connection);

    std::shared_ptr<const StatusSnapshot> status_;
    QDBusConnection inner_;
    // Per client (its unique bus name): calls handed over and not yet answered. Touched on
    // this object's thread only.
    QHash<QString, int> under_way_;
    std::atomic<int> total_under_way_{0};
};
