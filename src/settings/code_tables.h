#pragma once

#include <QByteArray>
#include <QByteArrayView>

struct MachineProfile;

// Character codes of the serial line: ASCII (unchanged), EIA (punched-tape code) and ISO
// (7-bit character with even parity in bit 7).

// The EIA table as two parallel strings: the plain character at index i is sent as the EIA
// byte at the same index. Lookups take the first match in either direction.
inline constexpr int EIA_TABLE_SIZE = 53;
inline constexpr char EIA_PLAIN[EIA_TABLE_SIZE + 1] = " 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ%&/"
                                                      "\x08,\x09\x14-\x12+(.)\x0A\x11\x13";
inline constexpr char EIA_CODES[EIA_TABLE_SIZE + 1] =
    "\x10\x20\x01\x02\x13\x04\x15\x16\x07\x08\x19"          // blank, 0..9
    "\x61\x62\x73\x64\x75\x76\x67\x68\x79"                  // A..I
    "\x51\x52\x43\x54\x45\x46\x57\x58\x49"                  // J..R
    "\x32\x23\x34\x25\x26\x37\x38\x29"                      // S..Z
    "\x5B\x0E\x31"                                          // % & /
    "\x2A\x3B\x3E\x14\x40\x12\x70\x1A\x6B\x4A\x80\x11\x91"; // BS , HT DC4 - DC2 + ( . ) LF DC1 DC3
// The EIA blank, sent for a program-line character the table lacks.
inline constexpr unsigned char EIA_BLANK = 0x10;

// ISO parity rule: a byte 0x00..0x7F with an odd number of one bits gets 0x80 added.
unsigned char iso_parity(unsigned char c);

// EIA byte of a plain character; `found` tells whether the table has it.
unsigned char ascii_to_eia(unsigned char c, bool* found = nullptr);
// Plain character of an EIA byte, or -1 when the table has none.
int eia_to_ascii(unsigned char eia);

// A program line converted into the code format: ISO parity on every byte, EIA table with
// 0x10 (EIA blank) for characters it lacks, ASCII unchanged.
QByteArray line_code_conversion(const QByteArray& line, int code_format);
// The same conversion done in place, for the per-line send path.
void convert_line_code(char* data, qsizetype size, int code_format);
void convert_line_code(QByteArray& line, int code_format);

// End-of-line bytes for an EOB code and a code format (already in the target code); empty
// for an unknown code or format. The result refers to static data and never allocates.
QByteArrayView eol_view(int eob, int code_format);
QByteArray eol_bytes(int eob, int code_format);
// End-of-line bytes for the profile's EOB and code format.
QByteArray eol_bytes(const MachineProfile& profile);
