/*
 * Packs COM port commands into raw payloads; callers add the Telnet framing.
 */
#include "serial/rfc2217.h"

namespace ComPort {

QByteArray command(unsigned char cmd, unsigned char value) {
    const char bytes[2] = {char(cmd), char(value)};
    return QByteArray(bytes, 2);
}

QByteArray baud_command(std::uint32_t baud) {
    // High byte first: 9600 gives 0, 0, 37, 128 after the command byte.
    const char bytes[5] = {char(SET_BAUDRATE), char(baud >> 24), char(baud >> 16), char(baud >> 8),
                           char(baud)};
    return QByteArray(bytes, 5);
}

} // namespace ComPort
