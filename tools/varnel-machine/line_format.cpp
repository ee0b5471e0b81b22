/*
 * Derives wire timing from the format: 7 data bits, even parity and 2 stop bits make 11 bits,
 * about 2.29 ms at 4800 baud.
 */
#include "line_format.h"

int LineFormat::bits_per_char() const {
    return 1 + data_bits + (parity == 'N' ? 0 : 1) + stop_bits;
}

std::chrono::nanoseconds LineFormat::char_time() const {
    return std::chrono::nanoseconds(1'000'000'000LL * bits_per_char() / baud);
}

double LineFormat::chars_per_second() const {
    return double(baud) / bits_per_char();
}
