// Speed and flow control against drivers that do not keep what they are
// given (the line driver stand-in of hostsim/serial): one that makes a
// speed a little off, one that falls back to 9600, one without hardware
// flow control, and one whose line receives at a speed of its own. Each is
// judged by what the caller sees: the result, the code, the report line,
// rsxGetSpeed and the settings read back.
#include "rsxlib.h"

#include "pseudo_terminal.h"
#include "serial_sim.h"
#include "stderr_capture.h"

#include <cstring>
#include <gtest/gtest.h>
#include <linux/serial.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>

namespace {

// Everything a caller can read back of a line.
struct LineState {
    termios settings;
    long input;
    long output;
};

bool operator==(const LineState &a, const LineState &b)
{
    return a.settings.c_iflag == b.settings.c_iflag && a.settings.c_oflag == b.settings.c_oflag &&
           a.settings.c_cflag == b.settings.c_cflag && a.settings.c_lflag == b.settings.c_lflag &&
           std::memcmp(a.settings.c_cc, b.settings.c_cc, sizeof a.settings.c_cc) == 0 && a.input == b.input &&
           a.output == b.output;
}

std::ostream &operator<<(std::ostream &out, const LineState &state)
{
    return out << std::hex << "iflag 0x" << state.settings.c_iflag << " cflag 0x" << state.settings.c_cflag
               << " lflag 0x" << state.settings.c_lflag << std::dec << " VTIME " << int(state.settings.c_cc[VTIME])
               << " speeds " << state.input << "/" << state.output;
}

class DriverPort : public testing::Test {
protected:
    // Opens the port and puts `driver` behind it.
    void open(const serialsim_driver &driver, uint32_t options = 0)
    {
        ASSERT_TRUE(openPseudoTerminal(&terminal));
        port = rsxOpenPort(terminal.slave, RSX_OPT_REPORT | options);
        ASSERT_NE(port, nullptr);
        serialsim_driver_attach(port->port_fd, &driver);
        ASSERT_TRUE(serialsim_driver_speeds(port->port_fd, &input, &output));
    }
    void TearDown() override
    {
        if (port != nullptr) {
            serialsim_driver_detach(port->port_fd);
            rsxClosePort(port);
        }
        closePseudoTerminal(&terminal);
    }
    // The line as read back: the settings and the speeds the driver runs.
    LineState state()
    {
        LineState now{};
        EXPECT_EQ(tcgetattr(port->port_fd, &now.settings), 0);
        EXPECT_TRUE(serialsim_driver_speeds(port->port_fd, &now.input, &now.output));
        return now;
    }
    // A line set up with more than the defaults, so that every part of it
    // would show if it were not put back: 7 data bits, even parity, two
    // stop bits, XON/XOFF, a read time-out of 2 s, at 57600 bit/s.
    void setUpTheLine()
    {
        ASSERT_EQ(rsxSetParameters(port, RSX_SPEED_57600, RSX_BITS_7, RSX_PARITY_EVEN), RSX_OK);
        ASSERT_EQ(rsxSetStopbits(port, 2), RSX_OK);
        ASSERT_EQ(rsxSetFlowControl(port, RSX_FLOW_XON_XOFF), RSX_OK);
        ASSERT_EQ(rsxSetTimeouts(port, 20), RSX_OK);
        ASSERT_EQ(rsxGetSpeed(port), 57600);
    }

    PseudoTerminal terminal;
    rsx_handle *port = nullptr;
    long input = 0, output = 0;
};

// A driver that makes a speed a little off --------------------------------------

struct NearCase {
    const char *name;
    long asked;
    long made; // what the driver makes of `asked`
    bool taken;
};

class SpeedNearTheRequest : public DriverPort, public testing::WithParamInterface<NearCase> {};

TEST_P(SpeedNearTheRequest, IsTakenWithin3PercentAndRefusedBeyond)
{
    const NearCase &c = GetParam();
    serialsim_driver driver{};
    driver.asked = c.asked;
    driver.made = c.made;
    open(driver);
    setUpTheLine();
    const LineState before = state();

    int result = -1;
    std::string printed = printedBy([&] { result = rsxSetSpeed(port, c.asked); });
    if (c.taken) {
        EXPECT_EQ(result, RSX_OK);
        EXPECT_EQ(port->last_error, RSX_OK);
        EXPECT_EQ(printed, "");
        EXPECT_EQ(rsxGetSpeed(port), c.made) << "the speed the driver made, not the one asked for";
        const LineState after = state();
        EXPECT_EQ(after.input, c.made);
        EXPECT_EQ(after.settings.c_cflag & ~(CBAUD | CIBAUD), before.settings.c_cflag & ~(CBAUD | CIBAUD));
        EXPECT_EQ(after.settings.c_iflag, before.settings.c_iflag);
    } else {
        EXPECT_EQ(result, RSX_ERR_SPEED);
        EXPECT_EQ(port->last_error, RSX_ERR_SPEED);
        EXPECT_EQ(printed, reportLine("rsxSetSpeed", terminal.slave, RSX_ERR_SPEED));
        EXPECT_EQ(rsxGetSpeed(port), 57600) << "the speed set before is back";
        EXPECT_EQ(state(), before) << "the whole line is back as it was";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SpeedNearTheRequest,
    testing::Values(NearCase{"ExactlyThreePercentAbove", 100000, 103000, true},
                    NearCase{"JustOverThreePercentAbove", 100000, 103001, false},
                    NearCase{"ExactlyThreePercentBelow", 100000, 97000, true},
                    NearCase{"JustOverThreePercentBelow", 100000, 96999, false},
                    NearCase{"FarBelow", 250000, 115200, false},
                    NearCase{"StandardSpeedRounded", 921600, 937500, true},
                    NearCase{"StandardSpeedFarOff", 460800, 500000, false}),
    [](const testing::TestParamInfo<NearCase> &info) { return std::string(info.param.name); });

// A driver that falls back to 9600 -------------------------------------------

class SpeedBeyondTheDriver : public DriverPort, public testing::WithParamInterface<long> {};

TEST_P(SpeedBeyondTheDriver, IsRefusedAndTheLineIsPutBack)
{
    serialsim_driver driver{};
    driver.fastest = 115200;
    open(driver);
    setUpTheLine();
    const LineState before = state();

    std::string printed = printedBy([&] { EXPECT_EQ(rsxSetSpeed(port, GetParam()), RSX_ERR_SPEED); });
    EXPECT_EQ(printed, reportLine("rsxSetSpeed", terminal.slave, RSX_ERR_SPEED));
    EXPECT_EQ(port->last_error, RSX_ERR_SPEED);
    EXPECT_EQ(rsxGetSpeed(port), 57600) << "not the driver's 9600";
    EXPECT_EQ(state(), before);
    EXPECT_EQ(port->options & (RSX_OPT_HW_FLOW | RSX_OPT_SW_FLOW), RSX_OPT_SW_FLOW);

    // What the driver makes is still taken.
    EXPECT_EQ(rsxSetSpeed(port, 74880), RSX_OK);
    EXPECT_EQ(rsxGetSpeed(port), 74880);
}

// A standard speed (written as its code) and one in bit/s.
INSTANTIATE_TEST_SUITE_P(Speeds, SpeedBeyondTheDriver, testing::Values(230400L, 250000L, 4000000L),
                         [](const testing::TestParamInfo<long> &info) { return std::to_string(info.param); });

// A driver without hardware flow control ------------------------------------

TEST_F(DriverPort, HardwareFlowControlRefusedPutsTheLineBack)
{
    serialsim_driver driver{};
    driver.no_hardware_flow = 1;
    open(driver, RSX_OPT_SW_FLOW);
    setUpTheLine();
    const LineState before = state();
    ASSERT_NE(before.settings.c_iflag & IXON, 0u);

    std::string printed = printedBy([&] { EXPECT_EQ(rsxSetFlowControl(port, RSX_FLOW_RTS_CTS), RSX_ERR_DEVICE); });
    EXPECT_EQ(printed, reportLine("rsxSetFlowControl", terminal.slave, RSX_ERR_DEVICE));
    EXPECT_EQ(port->last_error, RSX_ERR_DEVICE);
    EXPECT_EQ(state(), before) << "XON/XOFF and the rest of the line are back";
    EXPECT_EQ(port->options & (RSX_OPT_HW_FLOW | RSX_OPT_SW_FLOW), RSX_OPT_SW_FLOW);

    // RTS and CTS stay the caller's, and the next programming of the line
    // keeps XON/XOFF.
    serialsim_modem_attach(port->port_fd, TIOCM_CTS);
    int cts = -1;
    EXPECT_EQ(rsxGetCTS(port, &cts), RSX_OK);
    EXPECT_EQ(cts, 3);
    serialsim_modem_detach(port->port_fd);
    ASSERT_EQ(rsxSetParameters(port, RSX_SPEED_19200, RSX_BITS_8, RSX_PARITY_NONE), RSX_OK);
    EXPECT_NE(state().settings.c_iflag & IXON, 0u);
    EXPECT_EQ(state().settings.c_cflag & CRTSCTS, 0u);

    // What the driver can do is still taken.
    EXPECT_EQ(rsxSetFlowControl(port, RSX_FLOW_NONE), RSX_OK);
    EXPECT_EQ(state().settings.c_iflag & (IXON | IXOFF), 0u);
}

// A 16550 whose driver tells its clock ----------------------------------------

// The driver reports the speed asked for; what the line runs at is the
// clock (115200 over a whole divisor) after the driver's own stand-ins for
// 38400 (the ASYNC_SPD_ flags, a custom divisor). A speed is judged by
// what the line runs at.
struct ClockCase {
    const char *name;
    int flags;         // ASYNC_ flags
    int customDivisor; // for ASYNC_SPD_CUST
    long asked;
    long runs; // what the line runs at then
    bool taken;
};

class SpeedOnA16550 : public DriverPort, public testing::WithParamInterface<ClockCase> {
protected:
    void openA16550(const ClockCase &c)
    {
        serialsim_driver driver{};
        driver.uart_type = PORT_16550A;
        driver.baud_base = 115200;
        driver.serial_flags = c.flags;
        driver.custom_divisor = c.customDivisor;
        open(driver);
    }
};

TEST_P(SpeedOnA16550, IsJudgedByWhatTheLineRunsAt)
{
    const ClockCase &c = GetParam();
    openA16550(c);
    setUpTheLine();
    const LineState before = state();

    int result = -1;
    std::string printed = printedBy([&] { result = rsxSetSpeed(port, c.asked); });
    if (c.taken) {
        EXPECT_EQ(result, RSX_OK);
        EXPECT_EQ(printed, "");
        EXPECT_EQ(rsxGetSpeed(port), c.runs);
        EXPECT_EQ(state().output, c.asked) << "the driver reports the speed asked for";
    } else {
        EXPECT_EQ(result, RSX_ERR_SPEED);
        EXPECT_EQ(port->last_error, RSX_ERR_SPEED);
        EXPECT_EQ(printed, reportLine("rsxSetSpeed", terminal.slave, RSX_ERR_SPEED));
        EXPECT_EQ(rsxGetSpeed(port), 57600) << "the speed set before is kept";
        EXPECT_EQ(state(), before);
    }
    // By index, the speed is set as asked and read as the line runs.
    if (c.asked == 38400) {
        ASSERT_EQ(rsxSetParameters(port, RSX_SPEED_38400, RSX_BITS_8, RSX_PARITY_NONE), RSX_OK);
        EXPECT_EQ(rsxGetSpeed(port), c.runs);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SpeedOnA16550,
    testing::Values(
        // 38400 stands for another speed.
        ClockCase{"SpeedHiRuns38400At57600", ASYNC_SPD_HI, 0, 38400, 57600, false},
        ClockCase{"SpeedVhiRuns38400At115200", ASYNC_SPD_VHI, 0, 38400, 115200, false},
        ClockCase{"CustomDivisor3Runs38400At38400", ASYNC_SPD_CUST, 3, 38400, 38400, true},
        ClockCase{"CustomDivisor5Runs38400At23040", ASYNC_SPD_CUST, 5, 38400, 23040, false},
        ClockCase{"SpeedHiLeavesOtherSpeeds", ASYNC_SPD_HI, 0, 19200, 19200, true},
        // No whole divisor near: 100000 runs at the clock (divisor 1), 15 % fast.
        ClockCase{"HundredThousandRunsAt115200", 0, 0, 100000, 115200, false},
        ClockCase{"Exact9600", 0, 0, 9600, 9600, true}),
    [](const testing::TestParamInfo<ClockCase> &info) { return std::string(info.param.name); });

// A line that receives at a speed of its own -----------------------------------

TEST_F(DriverPort, SpeedReadIsTheOutputSpeed)
{
    serialsim_driver driver{};
    driver.input_speed = 1200;
    open(driver);
    ASSERT_EQ(input, 1200);
    ASSERT_EQ(output, 9600);
    EXPECT_EQ(rsxGetSpeed(port), 9600);
    EXPECT_EQ(port->last_error, RSX_OK);
}

// The line receives at a speed of its own before the new speed is set:
// one in bit/s (31250, code BOTHER in the input bits) or one with a code
// of its own there (1200), which a new speed must clear as well.
struct NewSpeedCase {
    const char *name;
    long input;         // the speed the line receives at before
    int index;          // set with rsxSetParameters when not -1,
    long bitsPerSecond; // else with rsxSetSpeed
    long rate;
};

class NewSpeed : public DriverPort, public testing::WithParamInterface<NewSpeedCase> {};

TEST_P(NewSpeed, SetsBothDirections)
{
    const NewSpeedCase &c = GetParam();
    serialsim_driver driver{};
    driver.input_speed = c.input;
    open(driver);
    ASSERT_EQ(input, c.input);
    if (c.index >= 0)
        ASSERT_EQ(rsxSetParameters(port, c.index, RSX_BITS_8, RSX_PARITY_NONE), RSX_OK);
    else
        ASSERT_EQ(rsxSetSpeed(port, c.bitsPerSecond), RSX_OK);
    ASSERT_TRUE(serialsim_driver_speeds(port->port_fd, &input, &output));
    EXPECT_EQ(output, c.rate);
    EXPECT_EQ(input, c.rate) << "the line still receives at the speed it had";
    EXPECT_EQ(rsxGetSpeed(port), c.rate);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NewSpeed,
    testing::Values(NewSpeedCase{"StandardInBitsPerSecond", 31250, -1, 57600, 57600},
                    NewSpeedCase{"OtherInBitsPerSecond", 31250, -1, 74880, 74880},
                    NewSpeedCase{"ByIndex", 31250, RSX_SPEED_19200, 0, 19200},
                    NewSpeedCase{"StandardInBitsPerSecondOverAnInputCode", 1200, -1, 57600, 57600},
                    NewSpeedCase{"OtherInBitsPerSecondOverAnInputCode", 1200, -1, 74880, 74880},
                    NewSpeedCase{"ByIndexOverAnInputCode", 1200, RSX_SPEED_19200, 0, 19200}),
    [](const testing::TestParamInfo<NewSpeedCase> &info) { return std::string(info.param.name); });

} // namespace
