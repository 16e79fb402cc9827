// The speed a UART runs at, worked out from the clock its driver tells:
// the cases of the PC's 16550 (baud_base 115200) and a faster clock.
#include "local/uart_clock.h"

#include <gtest/gtest.h>
#include <linux/serial.h>
#include <string>

namespace {

constexpr UartClock PC_16550{PORT_16550A, 115200, 0, 0};

struct ClockCase {
    const char *name;
    UartClock clock;
    long asked;
    bool told;  // whether the clock tells
    long runs;  // what the line then runs at
};

class ClockedRate : public testing::TestWithParam<ClockCase> {};

TEST_P(ClockedRate, IsTheClockOverTheDivisorTheDriverPicks)
{
    const ClockCase &c = GetParam();
    long runs = -7;
    EXPECT_EQ(clockedRate(c.clock, c.asked, &runs), c.told);
    EXPECT_EQ(runs, c.told ? c.runs : -7);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ClockedRate,
    testing::Values(
        // Divisor 2 (115200 / 74880 is 1.54): 57600, 23 % slow.
        ClockCase{"BootRomSpeedOn16550", PC_16550, 74880, true, 57600},
        // Divisor 4 (3.69): 28800, 8 % slow.
        ClockCase{"MidiSpeedOn16550", PC_16550, 31250, true, 28800},
        ClockCase{"Exact57600", PC_16550, 57600, true, 57600},
        ClockCase{"Exact38400", PC_16550, 38400, true, 38400},
        ClockCase{"Exact115200", PC_16550, 115200, true, 115200},
        // Divisor 860 (859.7): 133.95 bit/s, the nearest whole 134.
        ClockCase{"Index134", PC_16550, 134, true, 134},
        ClockCase{"HangUp", PC_16550, 0, true, 0},
        // Above twice the clock no divisor is left: the driver refuses itself.
        ClockCase{"AboveTheClock", PC_16550, 250000, false, 0},
        ClockCase{"PlainUart8250", UartClock{PORT_8250, 115200, 0, 0}, 74880, true, 57600},
        // A clock of 14.7456 MHz: 74880 is divisor 12 (12.3), 76800.
        ClockCase{"FasterClock", UartClock{PORT_16550A, 921600, 0, 0}, 74880, true, 76800},
        // 38400 stands for another speed under the ASYNC_SPD_ flags.
        ClockCase{"SpeedHi", UartClock{PORT_16550A, 115200, ASYNC_SPD_HI, 0}, 38400, true, 57600},
        ClockCase{"SpeedVhi", UartClock{PORT_16550A, 115200, ASYNC_SPD_VHI, 0}, 38400, true, 115200},
        ClockCase{"CustomDivisor", UartClock{PORT_16550A, 115200, ASYNC_SPD_CUST, 5}, 38400, true, 23040},
        ClockCase{"CustomDivisorOnlyFor38400", UartClock{PORT_16550A, 115200, ASYNC_SPD_CUST, 5}, 57600, true,
                  57600},
        ClockCase{"CustomDivisorOfZero", UartClock{PORT_16550A, 115200, ASYNC_SPD_CUST, 0}, 38400, false, 0},
        // The magic multiplier: four and two times the clock, exact.
        ClockCase{"MagicMultiplierFour", UartClock{PORT_16550A, 115200, ASYNC_MAGIC_MULTIPLIER, 0}, 460800, true,
                  460800},
        ClockCase{"MagicMultiplierTwo", UartClock{PORT_16550A, 115200, ASYNC_MAGIC_MULTIPLIER, 0}, 230400, true,
                  230400},
        // Drivers that say nothing of a clock, or divide in their own way.
        ClockCase{"UsbAdapter", UartClock{PORT_UNKNOWN, 24000000, 0, 0}, 74880, false, 0},
        ClockCase{"Uart16C950", UartClock{PORT_16C950, 115200, 0, 0}, 74880, false, 0},
        ClockCase{"NoClock", UartClock{PORT_16550A, 0, 0, 0}, 74880, false, 0}),
    [](const testing::TestParamInfo<ClockCase> &info) { return std::string(info.param.name); });

} // namespace
