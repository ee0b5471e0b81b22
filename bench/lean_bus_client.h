#pragma once

// A client of the session bus that adds nothing of its own to a call: the bus library's
// blocking call on the calling thread, no event loop, no thread hop. What such a client
// waits for is what the bus and the program answering cost.

#include <dbus/dbus.h>

#include <QElapsedTimer>
#include <QString>

#include <functional>

class LeanBusClient {
public:
    LeanBusClient() {
        DBusError error;
        dbus_error_init(&error);
        bus_ = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
        if (dbus_error_is_set(&error)) {
            error_ = QString::fromUtf8(error.message);
            dbus_error_free(&error);
        }
        if (bus_)
            dbus_connection_set_exit_on_disconnect(bus_, false);
    }
    ~LeanBusClient() {
        if (bus_) {
            dbus_connection_close(bus_);
            dbus_connection_unref(bus_);
        }
    }
    LeanBusClient(const LeanBusClient&) = delete;
    LeanBusClient& operator=(const LeanBusClient&) = delete;

    bool ok() const { return bus_ != nullptr; }
    QString error() const { return error_; }

    // Makes `calls` calls, one after another, each waiting for its answer; the mean time of
    // one in microseconds, or -1 when a call failed.
    double mean_call_us(int calls, const std::function<DBusMessage*()>& make) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < calls; ++i) {
            DBusMessage* call = make();
            DBusError error;
            dbus_error_init(&error);
            DBusMessage* reply =
                dbus_connection_send_with_reply_and_block(bus_, call, 10000, &error);
            dbus_message_unref(call);
            if (!reply) {
                error_ = QString::fromUtf8(error.message);
                dbus_error_free(&error);
                return -1;
            }
            dbus_message_unref(reply);
        }
        return double(t.nsecsElapsed()) / calls / 1000.0;
    }

    // A read of property `name` of `interface` at `path` of `service`.
    static DBusMessage* property_get(const char* service, const char* path, const char* interface,
                                     const char* name) {
        DBusMessage* m =
            dbus_message_new_method_call(service, path, "org.freedesktop.DBus.Properties", "Get");
        dbus_message_append_args(m, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &name,
                                 DBUS_TYPE_INVALID);
        return m;
    }

private:
    DBusConnection* bus_ = nullptr;
    QString error_;
};
