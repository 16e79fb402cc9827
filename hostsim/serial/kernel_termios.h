// The kernel's own terminal settings structures, which the C library's
// <termios.h> does not have (its struct termios is longer and carries no
// speeds in bit/s to the kernel), for code that also needs <termios.h>.
// The termios2 requests (TCGETS2, TCSETS2, ...) are defined by this name.
#ifndef SERIAL_SIM_KERNEL_TERMIOS_H
#define SERIAL_SIM_KERNEL_TERMIOS_H

#include <cstddef>
#include <termios.h>

constexpr int KERNEL_CONTROL_CHARACTERS = 19;

struct termios2 {
    tcflag_t c_iflag;
    tcflag_t c_oflag;
    tcflag_t c_cflag;
    tcflag_t c_lflag;
    cc_t c_line;
    cc_t c_cc[KERNEL_CONTROL_CHARACTERS];
    speed_t c_ispeed;
    speed_t c_ospeed;
};

// What TCGETS and TCSETS carry: the same without the speeds.
constexpr size_t KERNEL_TERMIOS_SIZE = offsetof(termios2, c_ispeed);

// Speed code "other": the speed is in c_ispeed or c_ospeed.
constexpr tcflag_t BOTHER_CODE = 0010000;
// Where the input speed code sits in c_cflag.
constexpr int INPUT_SHIFT = 16;

#endif
