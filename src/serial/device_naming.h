#pragma once

#include <QString>

struct MachineProfile;

// The device a port number opens: COM port N is /dev/ttyS(N-1), the usual numbering of
// the standard serial ports on Linux. A device path in the profile (CommDevice) wins, so
// that USB adapters (/dev/ttyUSB0, /dev/serial/by-id/...) and pseudo-terminals work.
QString comm_device_path(int port_number, const QString& device_override = QString());
QString comm_device_path(const MachineProfile& profile);
