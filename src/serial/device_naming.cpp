/*
 * Trims the device text and returns it unless blank, network addresses included; otherwise port 3
 * gives /dev/ttyS2.
 */
#include "serial/device_naming.h"

#include "settings/machine_profile.h"

QString comm_device_path(int port_number, const QString& device_override) {
    const QString device = device_override.trimmed();
    if (!device.isEmpty())
        return device;
    return QStringLiteral("/dev/ttyS") + QString::number(port_number - 1);
}

QString comm_device_path(const MachineProfile& profile) {
    return comm_device_path(profile.CommPort, profile.CommDevice);
}
