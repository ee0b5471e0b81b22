#pragma once

#include <QString>

// What a profile's device text names: a local terminal device (a path), a raw TCP port of
// a serial device server ("socket://HOST:PORT"), or a port that speaks Telnet with COM Port
// Control ("rfc2217://HOST:PORT"). These are the URL forms other serial tools on Linux use.
// HOST is a name, an IPv4 address or an IPv6 address in brackets; anything after '?' (the
// options other tools take there) is ignored.
struct DeviceAddress {
    enum class Kind { Local, RawTcp, Rfc2217 };
    Kind kind = Kind::Local;
    QString host;
    quint16 port = 0;
    // Empty when the text is usable; otherwise why it is not (a network form without a
    // host or with a bad port number).
    QString error;

    bool is_network() const { return kind != Kind::Local; }
    // "HOST:PORT" (IPv6 in brackets), as status texts name the far end.
    QString endpoint() const;
};

DeviceAddress parse_device_address(const QString& text);
