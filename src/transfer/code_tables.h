#pragma once

#include <QByteArray>

// Character codes of the serial line: ASCII (unchanged), EIA (punched-tape code) and ISO
// (7-bit character with even parity in bit 7).

// ISO parity rule: a byte 0x00..0x7F with an odd number of one bits gets 0x80 added.
unsigned char iso_parity(unsigned char c);

// EIA byte of a plain character; `found` tells whether the table has it.
unsigned char ascii_to_eia(unsigned char c, bool* found = nullptr);
// Plain character of an EIA byte, or -1 when the table has none.
int eia_to_ascii(unsigned char eia);

// A program line converted into the code format: ISO parity on every byte, EIA table with
// 0x10 (EIA blank) for characters it lacks, ASCII unchanged.
QByteArray line_code_conversion(const QByteArray& line, int code_format);

// End-of-line bytes for an EOB code and a code format (already in the target code).
QByteArray eol_bytes(int eob, int code_format);
