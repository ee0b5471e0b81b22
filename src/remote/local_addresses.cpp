/*
 * Reads the network adapters of the system and picks the addresses to offer from them; the picking
 * works on plain data, apart from the system query.
 */
#include "remote/local_addresses.h"

#include <QNetworkInterface>

QStringList local_address_list(const QList<AdapterInfo>& adapters) {
    QStringList out;
    for (const AdapterInfo& a : adapters) {
        QString bare = a.hardware_address;
        bare.remove(QLatin1Char(':'));
        // "00:00:00:00:00:00" without its colons is twelve zeros out of twelve. An adapter with no
        // hardware address counts as all zero too.
        const bool all_zero = bare.isEmpty() || bare.count(QLatin1Char('0')) == bare.size();
        if (all_zero || a.ip_addresses.isEmpty() ||
            a.ip_addresses.first().contains(QStringLiteral("0.0.0.0")))
            continue;
        out += a.ip_addresses;
    }
    return out;
}

QList<AdapterInfo> workstation_adapters() {
    QList<AdapterInfo> out;
    for (const QNetworkInterface& nic : QNetworkInterface::allInterfaces()) {
        AdapterInfo a;
        a.hardware_address = nic.hardwareAddress().toUpper();
        for (const QNetworkAddressEntry& e : nic.addressEntries())
            if (e.ip().protocol() == QAbstractSocket::IPv4Protocol)
                a.ip_addresses += e.ip().toString();
        // An adapter without IPv4 is still listed, with no addresses; local_address_list() then
        // passes over it.
        out += a;
    }
    return out;
}
