#pragma once

#include "serial/telnet_codec.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <vector>

class QSocketNotifier;
class QTcpServer;
class QTcpSocket;

// A serial device server on the loopback address, for tests and benchmarks: one TCP
// connection at a time (a new one replaces the old), in raw mode (bytes pass unchanged) or speaking
// Telnet with the COM Port Control option, where it records every setting the client makes and
// confirms it, as a device server does. With a line descriptor it bridges to that serial line (a
// pseudo-terminal with the machine simulator on its far end) and sets the line as the client asked.
class DeviceServer : public QObject {
    Q_OBJECT
public:
    enum class Mode { Raw, Rfc2217 };
    explicit DeviceServer(Mode mode, QObject* parent = nullptr);
    ~DeviceServer() override;

    quint16 port() const;
    // "socket://127.0.0.1:PORT" or "rfc2217://127.0.0.1:PORT".
    QString url() const;

    // Behaviour.
    bool refuse_com_port = false; // answers the COM port option with DONT
    bool silent = false;          // takes the connection and never answers
    int baud_answer = 0;          // confirms this rate instead of the one asked for
    // Opens `path` as the serial line behind the server (raw, non-blocking).
    bool bridge_to(const QString& path);
    int line_fd() const { return line_fd_; }

    // What it saw.
    struct Settings {
        int baud = -1;
        int data_size = -1;
        int parity = -1;
        int stop_size = -1;
        int linestate_mask = -1;
        int modemstate_mask = -1;
        QList<int> controls;
        QList<int> purges;
    };
    Settings settings;
    // The serial line's speed (a termios B constant) and control flags as the kernel
    // reported them after the server last set the line.
    unsigned line_speed = 0;
    unsigned line_cflag = 0;
    QByteArray received;     // data bytes from the client, Telnet framing taken off
    QByteArray raw_received; // everything from the client as it came
    int connections = 0;
    bool connected() const { return client_ != nullptr; }

    // Data to the client (0xFF doubled in Telnet mode), or bytes exactly as given.
    void send(const QByteArray& data);
    void send_raw(const QByteArray& bytes);
    void notify_modem_state(unsigned char state);
    void notify_line_state(unsigned char state);
    // Closes the client's connection, as a device server that restarts.
    void drop();
    // Runs the event loop until `done` holds or the time is up.
    static bool wait_for(const std::function<bool()>& done, int timeout_ms);

private:
    void on_new_connection();
    void on_client_data();
    void on_line_data();
    void take_command(const Telnet::Command& c);
    void take_com_port(const QByteArray& p);
    void answer(unsigned char cmd, const QByteArray& value);
    void apply_line();

    Mode mode_;
    QTcpServer* server_ = nullptr;
    QTcpSocket* client_ = nullptr;
    Telnet::Decoder decoder_;
    int line_fd_ = -1;
    QSocketNotifier* line_notifier_ = nullptr;
};

// A listening port whose queue of waiting connections is full, so that a further
// connection attempt gets no answer at all: a device server that is switched off.
class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    bool ok() const { return port_ != 0; }
    quint16 port() const { return port_; }

private:
    int listen_fd_ = -1;
    std::vector<int> clients_;
    quint16 port_ = 0;
};
