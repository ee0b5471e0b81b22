#pragma once

#include <algorithm>
#include <array>

// The line rates a profile may ask for. A rate outside this list leaves the port's rate
// as it was.
inline constexpr std::array<int, 15> comm_baud_rates = {
    110,   300,   600,   1200,  2400,   4800,   9600,   14400,
    19200, 38400, 56000, 57600, 115200, 128000, 256000,
};

inline bool is_comm_baud_rate(int baud) {
    return std::find(comm_baud_rates.begin(), comm_baud_rates.end(), baud) != comm_baud_rates.end();
}
