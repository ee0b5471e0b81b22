#pragma once

#include "serial/device_address.h"
#include "serial/event_wait.h"
#include "serial/pacing_clock.h"
#include "serial/serial_device.h"

#include <QAbstractSocket>

#include <functional>

class QTcpSocket;

// A serial port of a device server on the network, reached over plain TCP
// ("socket://HOST:PORT": the device server's TCP server mode). The device server holds the
// line settings; this end only moves bytes, so the modem lines read as on and the line
// actions succeed without effect.
//
// - Opening connects within the connect time-out, running the event loop meanwhile, so
//   the window stays alive while a device server does not answer.
// - Writes are paced to the profile's line rate, as on a local port: the device server's
//   own buffer never holds more than the clock's short lead ahead of its wire, so the
//   machine's XOFF stops the program within the same few characters.
// - A connection that drops (the device server restarts, a cable is pulled, the far end
//   closes) is reported like an unplugged adapter: the port closes and device_lost()
//   follows; a write then fails, and the next opening connects again.
class TcpSerialDevice : public SerialDevice {
    Q_OBJECT
public:
    explicit TcpSerialDevice(QObject* parent = nullptr);
    ~TcpSerialDevice() override;

    // How long a write may wait for the network to take data before it fails
    // (ETIMEDOUT); 0 waits as long as it takes.
    void set_write_timeout_ms(int ms) { write_timeout_ms_ = ms; }
    int write_timeout_ms() const { return write_timeout_ms_; }

    bool paces_writes() const override { return true; }

protected:
    bool do_open() override;
    void do_close() override;
    bool do_apply_flow_control() override;
    bool do_purge(bool read, bool write) override;
    bool do_set_dtr(bool on) override;
    bool do_set_rts(bool on) override;
    bool do_act_as_if_xon_received() override;
    bool do_reset_device() override;
    qint64 do_write(const char* data, qint64 size) override;
    QByteArray do_read_all() override;
    bool do_cts() const override;
    bool do_output_held_for_xoff() const override;

    // The URL form this device takes.
    virtual DeviceAddress::Kind address_kind() const { return DeviceAddress::Kind::RawTcp; }
    // Runs once the connection stands, before the port counts as open; false (with the
    // error set) fails the opening.
    virtual bool start_session() { return true; }
    // Turns what came from the network into line data (appended to `data`).
    virtual void decode(const QByteArray& input, QByteArray& data) { data.append(input); }
    // Turns line data into what goes on the network.
    virtual QByteArray encode(const char* data, qint64 size) { return QByteArray(data, size); }

    // Hands bytes to the network at once. False when the connection is gone.
    bool send_now(const QByteArray& bytes);
    // Runs the event loop until `done` holds, the connection is gone, or `timeout_ms`
    // passed. True when `done` holds.
    bool wait_until(const std::function<bool()>& done, int timeout_ms);
    // Wakes a wait_until or a write that waits, to look again.
    void wake() { waits_.wake_all(); }
    // Output is held by the far end (it asked to suspend); writes wait.
    void set_output_suspended(bool on);
    bool output_suspended() const { return suspended_; }
    // Takes what the socket holds, up to the receive queue's room, through decode().
    int pull_input();

    // The connection failed or ended while the port was being opened.
    bool connection_gone() const { return !socket_ || socket_error_ >= 0; }
    const DeviceAddress& address() const { return address_; }
    // Sets the error with a text that names the far end.
    void fail_with(int code, const QString& what);

private:
    void on_ready_read();
    void on_socket_error(QAbstractSocket::SocketError error);
    void on_disconnected();
    void connection_lost(int code, const QString& what);
    void drop_socket();
    void keep_alive();

    QTcpSocket* socket_ = nullptr;
    DeviceAddress address_;
    EventWait waits_;
    PacingClock clock_;
    QByteArray rx_;
    bool connecting_ = false;
    bool suspended_ = false;
    unsigned generation_ = 0; // counts connections, so that a stale one is told apart
    int socket_error_ = -1;   // QAbstractSocket::SocketError of a failed connect, -1 if none
    int write_timeout_ms_ = 30000;
};
