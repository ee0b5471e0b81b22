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
