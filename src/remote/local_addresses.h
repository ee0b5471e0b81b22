#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One network adapter as the address list sees it.
struct AdapterInfo {
    QString hardware_address; // "00:1A:2B:3C:4D:5E", upper-case hex
    QStringList ip_addresses; // IPv4 addresses in the adapter's order
};

// The addresses the Remote dialog offers: every IPv4 address of every adapter, in order,
// except the adapters with an all-zero hardware address (loopback, tunnels) and those whose
// first address is 0.0.0.0 (no address yet).
QStringList local_address_list(const QList<AdapterInfo>& adapters);

// The workstation's adapters, from the operating system.
QList<AdapterInfo> workstation_adapters();
