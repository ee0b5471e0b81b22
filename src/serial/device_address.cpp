/*
 * Splits a profile's device text into kind, host and port. Text without one of the two schemes
 * comes back as Local, unchecked and without an error. For a network form a failure fills error
 * and leaves port at 0, so test error before using the endpoint.
 */
#include "serial/device_address.h"

namespace {

const QLatin1String raw_scheme("socket://");
const QLatin1String telnet_scheme("rfc2217://");

} // namespace

QString DeviceAddress::endpoint() const {
    const QString h =
        host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return h + QLatin1Char(':') + QString::number(port);
}

DeviceAddress parse_device_address(const QString& text) {
    DeviceAddress a;
    const QString t = text.trimmed();
    QString rest;
    if (t.startsWith(raw_scheme, Qt::CaseInsensitive)) {
        a.kind = DeviceAddress::Kind::RawTcp;
        rest = t.mid(raw_scheme.size());
    } else if (t.startsWith(telnet_scheme, Qt::CaseInsensitive)) {
        a.kind = DeviceAddress::Kind::Rfc2217;
        rest = t.mid(telnet_scheme.size());
    } else {
        return a;
    }
    // The query goes before the slash: "host:4001/?x" becomes "host:4001/", then "host:4001".
    const qsizetype query = rest.indexOf(QLatin1Char('?'));
    if (query >= 0)
        rest.truncate(query);
    if (rest.endsWith(QLatin1Char('/')))
        rest.chop(1);

    QString port_text;
    if (rest.startsWith(QLatin1Char('['))) {
        const qsizetype close = rest.indexOf(QLatin1Char(']'));
        // mid() gives an empty string past the end, so "[::1]" without a port fails here too.
        if (close < 0 || rest.mid(close + 1, 1) != QLatin1String(":")) {
            a.error = QStringLiteral("expected [ADDRESS]:PORT in ") + t;
            return a;
        }
        // For "[::1]:4001" close is 4, which gives host "::1" and port text "4001".
        a.host = rest.mid(1, close - 1);
        port_text = rest.mid(close + 2);
    } else {
        const qsizetype colon = rest.lastIndexOf(QLatin1Char(':'));
        if (colon < 0) {
            a.error = QStringLiteral("no port number in ") + t + QStringLiteral(" (HOST:PORT)");
            return a;
        }
        a.host = rest.left(colon);
        port_text = rest.mid(colon + 1);
    }
    bool ok = false;
    // The upper limit protects the cast to 16 bits: 70000 would otherwise become 4464.
    const uint port = port_text.toUInt(&ok);
    if (a.host.isEmpty())
        a.error = QStringLiteral("no host in ") + t;
    else if (!ok || port == 0 || port > 65535)
        a.error = QStringLiteral("bad port number in ") + t;
    else
        a.port = quint16(port);
    return a;
}
