#include "serial/posix_line_settings.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <cerrno>
#include <sys/ioctl.h>

bool apply_line_settings(int fd, const LineSettings& s) {
    if (s.baud <= 0 || s.data_bits < 5 || s.data_bits > 8) {
        errno = EINVAL;
        return false;
    }
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return false;

    // No translation of line ends or case, no stripping of the eighth bit, no marking of
    // errors in the data, no signals, no echo: every byte arrives as it was sent.
    t.c_iflag = 0;
    t.c_oflag = 0;
    t.c_lflag = 0;
    if (s.xon_xoff_out)
        t.c_iflag |= IXON;
    if (s.xon_xoff_in)
        t.c_iflag |= IXOFF;

    t.c_cflag &=
        ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= CREAD | CLOCAL; // CLOCAL: many controls wire no carrier line
    static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    t.c_cflag |= sizes[s.data_bits - 5];
    if (s.parity == 'O')
        t.c_cflag |= PARENB | PARODD;
    else if (s.parity == 'E')
        t.c_cflag |= PARENB;
    if (s.stop_bits == 2)
        t.c_cflag |= CSTOPB;
    if (s.cts_flow)
        t.c_cflag |= CRTSCTS;
    // BOTHER takes the rate from c_ospeed; an input rate of 0 means "same as output".
    t.c_cflag |= BOTHER;
    t.c_ospeed = speed_t(s.baud);
    t.c_ispeed = speed_t(s.baud);

    t.c_cc[VSTART] = 0x11;
    t.c_cc[VSTOP] = 0x13;
    // Reads never block (the descriptor is non-blocking); VMIN 1 makes an empty read say
    // EAGAIN, so that a read of 0 bytes can only mean a hang-up.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return ioctl(fd, TCSETS2, &t) == 0;
}

int line_speed(int fd) {
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return -1;
    return int(t.c_ospeed);
}
