#pragma once

#include <QString>

#include <vector>

// A serial port found on the workstation, for the configuration dialog's port list.
struct ComPort {
    QString name;        // the device path, as it goes into CommDevice
    QString description; // what the device says it is; empty when the port is in use
};

// The serial ports present: /dev/serial/by-id/* (stable names of USB adapters),
// /dev/ttyS*, /dev/ttyUSB* and /dev/ttyACM*, in that order and by number within each
// kind. Standard ports that sysfs reports without a UART are left out. A port is opened
// briefly to see whether it is free; a port in use (also by this program) is listed
// without a description. The roots can be moved for tests.
std::vector<ComPort> get_com_ports(const QString& dev_dir = QStringLiteral("/dev"),
                                   const QString& sys_dir = QStringLiteral("/sys"));
