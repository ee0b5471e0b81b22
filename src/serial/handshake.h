#pragma once

#include "serial/serial_device.h"

#include <optional>

// What a handshake mode (profile CommHandshake) does to the open port: its flow-control
// fields, then its line actions.
struct HandshakeSettings {
    FlowControl flow;
    // Line actions, done in this order after the fields are set.
    bool act_as_if_xon = false;
    bool rts_on = false;
    bool dtr_on = false;
    bool lamp_red = false;
};

// The settings of modes 0 to 6; no value for any other number (the port is left as it is).
std::optional<HandshakeSettings> handshake_settings(int mode);

// The machine's XON (0x11) or XOFF (0x13) in a byte it sent while a send runs or waits
// for its start; 0 for any other byte. The plain bytes count in every code format. So do
// the forms a control sends in its own code: in EIA the DC3 of the tape code, 0x91 (the
// XOFF this program sends in EIA too); in ISO a DC1 or DC3 with the parity bit set (0x93
// is DC3 from a control on 8 data bits). No program character is sent as any of these:
// in EIA the plain 0x13 is the digit 3, which is read as a 3 whenever no send runs or
// waits (the machine sends no program then).
char flow_word(unsigned char raw, int code_format);
