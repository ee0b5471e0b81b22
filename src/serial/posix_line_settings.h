#pragma once

// The termios settings of an open terminal, written through termios2. Only termios2 can
// carry any line rate (14400, 56000, 128000 and 256000 have no B-constant), and once a
// terminal runs at such a rate the C library's tcsetattr refuses its settings, so every
// change goes this way. Kept apart from the rest of the port code because the kernel's
// termios2 header clashes with <termios.h>.

struct LineSettings {
    int baud = 9600;
    int data_bits = 8;         // 5 to 8
    char parity = 'N';         // 'N', 'O' or 'E'
    int stop_bits = 1;         // 1 or 2
    bool cts_flow = false;     // CRTSCTS
    bool xon_xoff_out = false; // IXON: the driver obeys received XON/XOFF
    bool xon_xoff_in = false;  // IXOFF: the driver sends XON/XOFF as its input fills
};

// Raw line: no input or output processing at all, the receiver on, modem status
// ignored for carrier (CLOCAL). False with errno set when the driver refuses.
bool apply_line_settings(int fd, const LineSettings& settings);
// The output speed the driver reports, or -1 (errno set).
int line_speed(int fd);
