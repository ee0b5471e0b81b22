#pragma once

#include "serial/tcp_serial_device.h"
#include "serial/telnet_codec.h"

#include <array>
#include <optional>

// A serial port of a device server that speaks Telnet with the COM Port Control option
// ("rfc2217://HOST:PORT"). On opening it agrees on the option and sets the line as for a
// local port (baud rate, data bits, parity, stop bits, flow control, DTR and RTS), and
// opening fails unless the device server confirms each line setting as asked. CTS and DSR
// come from the device server's modem-state notifications (on until the first one), line
// errors from its line-state notifications. Data bytes 0xFF travel doubled both ways, so
// binary data and the EIA and ISO codes pass unchanged. Purges reach the device server's
// buffers too.
class Rfc2217SerialDevice : public TcpSerialDevice {
    Q_OBJECT
public:
    explicit Rfc2217SerialDevice(QObject* parent = nullptr);
    ~Rfc2217SerialDevice() override;

    // Telnet commands from the device server dropped as malformed, since opening.
    int malformed_commands() const { return decoder_.dropped() + bad_answers_; }

protected:
    DeviceAddress::Kind address_kind() const override { return DeviceAddress::Kind::Rfc2217; }
    bool start_session() override;
    void decode(const QByteArray& input, QByteArray& data) override;
    QByteArray encode(const char* data, qint64 size) override;

    bool do_apply_flow_control() override;
    bool do_purge(bool read, bool write) override;
    bool do_set_dtr(bool on) override;
    bool do_set_rts(bool on) override;
    bool do_cts() const override;

private:
    // Where one Telnet option stands on one side of the connection.
    struct OptionState {
        bool enabled = false;
        bool asked = false;   // this end asked and waits for the answer
        bool refused = false; // the far end said no to this end's request
    };
    void take_command(const Telnet::Command& c);
    void take_com_port(const QByteArray& payload);
    bool send_com_port(const QByteArray& payload);
    bool send_control(unsigned char value);
    void ask(unsigned char verb, unsigned char option);

    Telnet::Decoder decoder_;
    std::array<OptionState, 256> local_{};  // options of this end (WILL/WONT)
    std::array<OptionState, 256> remote_{}; // options of the device server (DO/DONT)
    // What the device server confirmed, by command (baud rate, data size, parity, stop size).
    std::optional<std::uint32_t> baud_ack_;
    std::array<int, 5> value_ack_{};
    unsigned char modem_state_ = 0;
    bool modem_known_ = false;
    int bad_answers_ = 0;
};
