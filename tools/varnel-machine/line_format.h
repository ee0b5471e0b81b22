#pragma once

#include <chrono>

// Character format and rate of the simulated serial line.
struct LineFormat {
    int baud = 4800;
    int data_bits = 7;
    char parity = 'E'; // 'E', 'O' or 'N'
    int stop_bits = 2;

    // Start bit, data bits, parity bit and stop bits of one character on the wire.
    int bits_per_char() const;
    // Time one character occupies the line: bits per character / baud.
    std::chrono::nanoseconds char_time() const;
    double chars_per_second() const;
};
