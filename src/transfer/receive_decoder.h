#pragma once

#include <QByteArray>

#include <array>

// Turns a byte from the serial line into the character the receive works with:
//   1. a raw CR is dropped (LF ends the line);
//   2. EIA: the byte is read through the code table in reverse; a byte the table lacks is
//      dropped;
//   3. ISO: a byte above 0x80 loses its parity bit (0x80 itself stays), so an ISO CR (0x8D)
//      becomes CR and ends a line;
//   4. a character of the strip set is dropped.
// The table is built once per profile so that each received byte costs one lookup.
class ReceiveDecoder {
public:
    static constexpr int Dropped = -1;

    ReceiveDecoder(int code_format, const QByteArray& strip_set);

    int decode(unsigned char raw) const { return table_[raw]; }

private:
    std::array<short, 256> table_{};
};
