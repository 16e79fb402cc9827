// The speed a UART really runs at, where its driver tells the clock that
// the speed is divided from.
#ifndef RSXLIB_UART_CLOCK_H
#define RSXLIB_UART_CLOCK_H

// What a port's driver tells of its clock (TIOCGSERIAL).
struct UartClock {
    int type;           // the serial core's UART type (PORT_ in <linux/serial.h>)
    long baudBase;      // the clock divided by 16: the fastest speed
    unsigned flags;     // ASYNC_ flags: the speed that 38400 stands for, the magic multiplier
    int customDivisor;  // the divisor that 38400 stands for under ASYNC_SPD_CUST
};

// The speed in bit/s that a UART with `clock` runs at when its driver is
// asked for `rate`: the clock divided by the divisor its driver picks.
// False when the clock does not tell: a UART of another type than the
// 8250, 16450, 16550 and 16550A (whose drivers may divide in fractions or
// by clocks of their own), or a speed the clock cannot be divided down to
// (which the driver refuses itself).
bool clockedRate(const UartClock &clock, long rate, long *runs);

// The speed in bit/s that the line of `fd` runs at when its driver reports
// `rate`: worked out from the port's clock where clockedRate() can tell,
// else `rate` as reported.
long lineRate(int fd, long rate);

#endif
