#pragma once

#include <QByteArray>

#include <cstdint>

// The COM Port Control option of Telnet (RFC 2217): commands of the client (a server
// answers with the same command plus 100), and the values they carry.
namespace ComPort {
enum : unsigned char {
    SIGNATURE = 0,
    SET_BAUDRATE = 1,
    SET_DATASIZE = 2,
    SET_PARITY = 3,
    SET_STOPSIZE = 4,
    SET_CONTROL = 5,
    NOTIFY_LINESTATE = 6,
    NOTIFY_MODEMSTATE = 7,
    FLOWCONTROL_SUSPEND = 8,
    FLOWCONTROL_RESUME = 9,
    SET_LINESTATE_MASK = 10,
    SET_MODEMSTATE_MASK = 11,
    PURGE_DATA = 12,
    SERVER_OFFSET = 100,
};

// Parity values of SET-PARITY.
enum : unsigned char { PARITY_NONE = 1, PARITY_ODD = 2, PARITY_EVEN = 3 };
// Stop-size values of SET-STOPSIZE.
enum : unsigned char { STOP_1 = 1, STOP_2 = 2, STOP_1_5 = 3 };

// Values of SET-CONTROL.
enum : unsigned char {
    OUTBOUND_FLOW_NONE = 1,
    OUTBOUND_FLOW_XONXOFF = 2,
    OUTBOUND_FLOW_HARDWARE = 3,
    DTR_ON = 8,
    DTR_OFF = 9,
    RTS_ON = 11,
    RTS_OFF = 12,
    INBOUND_FLOW_NONE = 14,
    INBOUND_FLOW_XONXOFF = 15,
    INBOUND_FLOW_HARDWARE = 16,
};

// Values of PURGE-DATA: the server's receive buffer (data from the serial line), its
// transmit buffer (data for the line), or both.
enum : unsigned char { PURGE_RECEIVE = 1, PURGE_TRANSMIT = 2, PURGE_BOTH = 3 };

// Bits of NOTIFY-MODEMSTATE.
enum : unsigned char {
    MODEM_DELTA_CTS = 0x01,
    MODEM_DELTA_DSR = 0x02,
    MODEM_CTS = 0x10,
    MODEM_DSR = 0x20,
    MODEM_CD = 0x80,
};

// Bits of NOTIFY-LINESTATE.
enum : unsigned char {
    LINE_OVERRUN = 0x02,
    LINE_PARITY = 0x04,
    LINE_FRAMING = 0x08,
    LINE_BREAK = 0x10,
};

// The payload of a command: the command byte, then its value (the baud rate as four
// bytes in network order).
QByteArray command(unsigned char cmd, unsigned char value);
QByteArray baud_command(std::uint32_t baud);
} // namespace ComPort
