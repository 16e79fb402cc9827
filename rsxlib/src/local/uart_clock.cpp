// The speed a UART really runs at, where its driver tells the clock that
// the speed is divided from.
//
// A UART makes its speed by dividing its clock by a whole number, so only
// some speeds are exact; the 8250 driver picks the nearest divisor and
// still reports the speed it was asked for. What the line runs at is
// worked out here the way the serial core picks the divisor: the clock
// over 16 (baud_base, from TIOCGSERIAL) divided by the nearest whole
// divisor, after the driver's own replacements of 38400 (the ASYNC_SPD_
// flags, the custom divisor) and the two fast speeds of the magic
// multiplier. Only the plain PC UARTs are judged so: others, served by
// drivers that divide in fractions or by clocks of their own, and USB
// adapters, whose drivers say nothing of a clock, keep the speed their
// driver reports.
#include "local/uart_clock.h"

#include <linux/serial.h>
#include <sys/ioctl.h>

namespace {

// The speeds that 38400 stands for under the ASYNC_SPD_ flags.
struct AlternateSpeed {
    unsigned flags;
    long rate;
};

const AlternateSpeed ALTERNATE_SPEEDS[] = {
    {ASYNC_SPD_HI, 57600},
    {ASYNC_SPD_VHI, 115200},
    {ASYNC_SPD_SHI, 230400},
    {ASYNC_SPD_WARP, 460800},
};

constexpr long REPLACED_SPEED = 38400;

bool dividesWholly(int type)
{
    return type == PORT_8250 || type == PORT_16450 || type == PORT_16550 || type == PORT_16550A;
}

// Rounded to the nearest whole bit/s.
long divided(long baudBase, long divisor)
{
    return (baudBase + divisor / 2) / divisor;
}

} // namespace

bool clockedRate(const UartClock &clock, long rate, long *runs)
{
    if (!dividesWholly(clock.type) || clock.baudBase <= 0 || rate < 0)
        return false;
    if (rate == 0) {
        *runs = 0;
        return true;
    }
    const unsigned speedFlags = clock.flags & ASYNC_SPD_MASK;
    if (rate == REPLACED_SPEED && speedFlags == ASYNC_SPD_CUST) {
        if (clock.customDivisor <= 0)
            return false;
        *runs = divided(clock.baudBase, clock.customDivisor);
        return true;
    }
    if (rate == REPLACED_SPEED) {
        for (const AlternateSpeed &alternate : ALTERNATE_SPEEDS) {
            if (speedFlags == alternate.flags)
                rate = alternate.rate;
        }
    }
    if ((clock.flags & ASYNC_MAGIC_MULTIPLIER) && (rate == clock.baudBase * 4 || rate == clock.baudBase * 2)) {
        *runs = rate;
        return true;
    }
    // The nearest whole divisor, as the serial core rounds it.
    const long long divisor = (2LL * clock.baudBase + rate) / (2LL * rate);
    if (divisor == 0)
        return false;
    *runs = divided(clock.baudBase, static_cast<long>(divisor));
    return true;
}

long lineRate(int fd, long rate)
{
    serial_struct told{};
    if (rate < 0 || ioctl(fd, TIOCGSERIAL, &told) != 0)
        return rate;
    const UartClock clock{told.type, told.baud_base, static_cast<unsigned>(told.flags), told.custom_divisor};
    long runs;
    return clockedRate(clock, rate, &runs) ? runs : rate;
}
