#include "serial/handshake.h"

#include "settings/machine_profile.h"

std::optional<HandshakeSettings> handshake_settings(int mode) {
    HandshakeSettings s;
    FlowControl& f = s.flow;
    // Output DSR flow and DSR sensitivity are off in every mode.
    switch (mode) {
    case 0: // Xon / Xoff: the program itself reads XON/XOFF while it sends
        f.dtr_control = LineControl::Enabled;
        f.rts_control = LineControl::Enabled;
        break;
    case 1: // None
        f.dtr_control = LineControl::Enabled;
        f.rts_control = LineControl::Enabled;
        f.continue_after_xoff = true;
        s.dtr_on = true;
        break;
    case 2: // XON/XOFF done by the driver, both ways
        f.dtr_control = LineControl::Enabled;
        f.rts_control = LineControl::Enabled;
        f.xon_xoff_out = true;
        f.xon_xoff_in = true;
        f.continue_after_xoff = true;
        s.act_as_if_xon = true;
        s.rts_on = true;
        s.dtr_on = true;
        break;
    case 3:
        // Mode 3 was meant as a DTR handshake, but put DTR under driver control and then
        // asked to raise it by hand, which a driver refuses: every open failed. A
        // profile holding 3 gets a working port instead: no flow control, with DTR and
        // RTS raised for controls that want to see the host ready.
        f.dtr_control = LineControl::Enabled;
        f.rts_control = LineControl::Enabled;
        f.continue_after_xoff = true;
        s.rts_on = true;
        s.dtr_on = true;
        break;
    case 4: // RTS / CTS
        f.out_cts_flow = true;
        f.dtr_control = LineControl::Disabled;
        f.rts_control = LineControl::Handshake;
        f.continue_after_xoff = true;
        s.lamp_red = true;
        break;
    case 5: // RTS handshake; the send engine watches CTS itself
        f.dtr_control = LineControl::Disabled;
        f.rts_control = LineControl::Handshake;
        f.continue_after_xoff = true;
        s.lamp_red = true;
        break;
    case 6: // as Xon / Xoff, without any checks during a send
        f.dtr_control = LineControl::Enabled;
        f.rts_control = LineControl::Enabled;
        break;
    default:
        return std::nullopt;
    }
    return s;
}

char flow_word(unsigned char raw, int code_format) {
    constexpr char XON = 0x11;
    constexpr char XOFF = 0x13;
    if (raw == 0x11)
        return XON;
    if (raw == 0x13)
        return XOFF;
    if (code_format == FORMAT_EIA && raw == 0x91)
        return XOFF;
    if (code_format == FORMAT_ISO && (raw == 0x91 || raw == 0x93))
        return raw == 0x91 ? XON : XOFF;
    return 0;
}
