#pragma once

// Control characters the simulated control exchanges with the DNC server. Flow control
// is always the plain DC1/DC3 pair, whatever the code on the line: the server looks for
// exactly these bytes, also in EIA, where 0x13 doubles as the digit 3.
namespace line_codes {

constexpr unsigned char NUL = 0x00; // tape leader
constexpr unsigned char LF = 0x0A;
constexpr unsigned char CR = 0x0D;
constexpr unsigned char XON = 0x11;  // DC1: "go on"
constexpr unsigned char DC2 = 0x12;  // tape start
constexpr unsigned char XOFF = 0x13; // DC3: "hold"
constexpr unsigned char DC4 = 0x14;  // end of transmission
constexpr unsigned char DEL = 0x7F;  // tape rub-out
constexpr unsigned char PERCENT = '%';

// Other spellings of XOFF a server may use: its EIA code, and XOFF with ISO parity.
constexpr unsigned char EIA_XOFF = 0x91;
constexpr unsigned char ISO_XOFF = 0x93;

} // namespace line_codes
