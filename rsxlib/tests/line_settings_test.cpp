// Speed, character size, parity, flow control, stop bits and time-out.
// Character size and parity are checked on the settings the library
// writes: a pseudo-terminal forces 8 bits and no parity when it stores them.
#include "rsxlib.h"

#include "pseudo_terminal.h"
#include "serial_sim.h"
#include "stderr_capture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Checks that each line setting asked for through the library ends up as the right terminal flags,
// speeds and control characters, and that refused values change no more than they should. The
// fixture opens a fresh pseudo-terminal and port for each test. A test then calls a setter and
// compares three views: what the library last wrote, what the terminal kept, and the fields of the
// handle. Refusals are also checked by counting writes and capturing the report printed on stderr.
// A derived fixture works on an unconfigured copy of the handle that shares the same descriptor.
class LineSettings : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(openPseudoTerminal(&terminal));
        // Cleared before the open, because the record is looked up by descriptor and the system
        // hands out the same numbers again from one test to the next.
        serialsim_line_forget();
        port = rsxOpenPort(terminal.slave, RSX_OPT_REPORT);
        ASSERT_NE(port, nullptr);
    }
    void TearDown() override
    {
        rsxClosePort(port);
        closePseudoTerminal(&terminal);
    }

    // The settings as the library last passed them on, before the terminal changes any of them.
    // The test fails here if no write was recorded for this descriptor.
    termios written() const
    {
        termios settings{};
        EXPECT_TRUE(serialsim_line_last(port->port_fd, &settings));
        return settings;
    }
    // What the terminal itself reports now. Use it only for values a pseudo-terminal keeps, such
    // as speed, stop bits and VTIME; size and parity need written().
    termios stored() const
    {
        termios settings{};
        EXPECT_EQ(tcgetattr(port->port_fd, &settings), 0);
        return settings;
    }

    PseudoTerminal terminal;
    rsx_handle *port = nullptr;
};

// Speeds ---------------------------------------------------------------

class Speeds : public LineSettings, public testing::WithParamInterface<std::pair<int, speed_t>> {};

// Each index must reach the handle, the written settings in both directions, and the terminal.
TEST_P(Speeds, IndexSelectsThePlatformSpeed)
{
    auto [index, code] = GetParam();
    EXPECT_EQ(rsxSetParameters(port, index, RSX_BITS_8, RSX_PARITY_NONE), RSX_OK);
    EXPECT_EQ(port->speed_index, index);
    termios settings = written();
    EXPECT_EQ(cfgetospeed(&settings), code);
    EXPECT_EQ(cfgetispeed(&settings), code);
    // B0 asks for a hang-up and is not a rate, so only the written settings are compared for it.
    if (code != B0) {
        termios kept = stored();
        EXPECT_EQ(cfgetospeed(&kept), code);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Speeds,
    testing::Values(std::pair<int, speed_t>{RSX_SPEED_0, B0}, std::pair<int, speed_t>{RSX_SPEED_50, B50},
                    std::pair<int, speed_t>{RSX_SPEED_75, B75}, std::pair<int, speed_t>{RSX_SPEED_110, B110},
                    std::pair<int, speed_t>{RSX_SPEED_134, B134}, std::pair<int, speed_t>{RSX_SPEED_150, B150},
                    std::pair<int, speed_t>{RSX_SPEED_200, B200}, std::pair<int, speed_t>{RSX_SPEED_300, B300},
                    std::pair<int, speed_t>{RSX_SPEED_600, B600}, std::pair<int, speed_t>{RSX_SPEED_1200, B1200},
                    std::pair<int, speed_t>{RSX_SPEED_1800, B1800}, std::pair<int, speed_t>{RSX_SPEED_2400, B2400},
                    std::pair<int, speed_t>{RSX_SPEED_4800, B4800}, std::pair<int, speed_t>{RSX_SPEED_9600, B9600},
                    std::pair<int, speed_t>{RSX_SPEED_19200, B19200},
                    std::pair<int, speed_t>{RSX_SPEED_38400, B38400},
                    std::pair<int, speed_t>{RSX_SPEED_57600, B57600},
                    std::pair<int, speed_t>{RSX_SPEED_115200, B115200}));

// Character size and parity -----------------------------------------------

TEST_F(LineSettings, SizeIndexSelectsTheCharacterSize)
{
    // Subscripted directly by the library's size index, so the order must follow RSX_BITS_5 to
    // RSX_BITS_8, counting from 0.
    const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    for (int index = RSX_BITS_5; index <= RSX_BITS_8; ++index) {
        EXPECT_EQ(rsxSetParameters(port, RSX_SPEED_115200, index, RSX_PARITY_NONE), RSX_OK);
        EXPECT_EQ(port->size_index, index);
        EXPECT_EQ(written().c_cflag & CSIZE, sizes[index]) << "index " << index;
    }
}

struct ParityCase {
    int before; // parity set first, or -1
    int parity;
    // Expected state of PARENB, PARODD, INPCK and IGNPAR, in that order.
    bool enabled, odd, checked, ignored;
};

class Parity : public LineSettings, public testing::WithParamInterface<ParityCase> {};

// Up to three calls run in sequence, and only the last is judged. What it leaves untouched
// therefore shows as well: after IGNORE, then ODD, then NONE, PARENB, INPCK and IGNPAR are clear,
// but PARODD is still set from the second call.
TEST_P(Parity, CodeSetsTheFlags)
{
    const ParityCase &c = GetParam();
    // Start from a line that ignores parity errors, so that clearing shows.
    ASSERT_EQ(rsxSetParameters(port, RSX_SPEED_9600, RSX_BITS_7, RSX_PARITY_IGNORE), RSX_OK);
    if (c.before >= 0) {
        ASSERT_EQ(rsxSetParameters(port, RSX_SPEED_9600, RSX_BITS_7, c.before), RSX_OK);
    }
    EXPECT_EQ(rsxSetParameters(port, RSX_SPEED_9600, RSX_BITS_7, c.parity), RSX_OK);
    termios settings = written();
    EXPECT_EQ((settings.c_cflag & PARENB) != 0, c.enabled);
    EXPECT_EQ((settings.c_cflag & PARODD) != 0, c.odd);
    EXPECT_EQ((settings.c_iflag & INPCK) != 0, c.checked);
    EXPECT_EQ((settings.c_iflag & IGNPAR) != 0, c.ignored);
}

// The first row expects the odd flag with parity off: NONE switches parity off without resetting
// the sense.
INSTANTIATE_TEST_SUITE_P(
    Table, Parity,
    testing::Values(ParityCase{RSX_PARITY_ODD, RSX_PARITY_NONE, false, true, false, false},
                    ParityCase{-1, RSX_PARITY_EVEN, true, false, true, false},
                    ParityCase{-1, RSX_PARITY_ODD, true, true, true, false},
                    // "Ignore" keeps the sense and the input check it finds.
                    ParityCase{RSX_PARITY_ODD, RSX_PARITY_IGNORE, true, true, true, true},
                    ParityCase{RSX_PARITY_EVEN, RSX_PARITY_IGNORE, true, false, true, true}));

// Refused parameters ---------------------------------------------------------

struct RefusedCase {
    int speed, size, parity, code;
};

class Refused : public LineSettings, public testing::WithParamInterface<RefusedCase> {};

// A refusal must come before any write. The number of writes is compared as well as the settings,
// since writing identical settings would not show in the values read back.
TEST_P(Refused, ReturnsTheCodeAndLeavesTheDeviceAlone)
{
    const RefusedCase &c = GetParam();
    termios before = stored();
    // Taken after the open, so that only writes made by the refused calls count.
    int writes = serialsim_line_writes(port->port_fd);
    int result = -1;
    EXPECT_EQ(printedBy([&] { result = rsxSetParameters(port, c.speed, c.size, c.parity); }),
              reportLine("rsxSetParameters", terminal.slave, c.code));
    EXPECT_EQ(result, c.code);
    EXPECT_EQ(port->last_error, c.code);
    EXPECT_EQ(serialsim_line_writes(port->port_fd), writes) << "settings were written";
    termios after = stored();
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
    EXPECT_EQ(after.c_cflag, before.c_cflag);

    // Without RSX_OPT_REPORT: the same code, silently.
    port->options &= ~RSX_OPT_REPORT;
    // The option is read from the handle at each call, so clearing the bit is enough to silence
    // the report without opening the port again.
    EXPECT_EQ(printedBy([&] { result = rsxSetParameters(port, c.speed, c.size, c.parity); }), "");
    EXPECT_EQ(result, c.code);
    EXPECT_EQ(rsxQueryLastError(port), c.code);
}

// Each row has one bad argument, so the expected code shows which check refused it. The bad values
// sit at the edges: -1, and the first value past the end, such as 18 after the eighteen speeds
// listed above.
INSTANTIATE_TEST_SUITE_P(Table, Refused,
                         testing::Values(RefusedCase{18, RSX_BITS_8, RSX_PARITY_NONE, RSX_ERR_SPEED},
                                         RefusedCase{-1, RSX_BITS_8, RSX_PARITY_NONE, RSX_ERR_SPEED},
                                         RefusedCase{RSX_SPEED_115200, 4, RSX_PARITY_NONE, RSX_ERR_DATA_SIZE},
                                         RefusedCase{RSX_SPEED_115200, -1, RSX_PARITY_NONE, RSX_ERR_DATA_SIZE},
                                         RefusedCase{RSX_SPEED_115200, RSX_BITS_8, 4, RSX_ERR_PARITY},
                                         RefusedCase{RSX_SPEED_115200, RSX_BITS_8, -1, RSX_ERR_PARITY}));

// Speed is checked first. Size 5 is valid here, yet its index is not stored, because the bad speed
// ends the call before that.
TEST_F(LineSettings, RefusedSpeedKeepsTheIndexes)
{
    ASSERT_EQ(rsxSetParameters(port, RSX_SPEED_57600, RSX_BITS_7, RSX_PARITY_NONE), RSX_OK);
    printedBy([&] { rsxSetParameters(port, 99, RSX_BITS_5, RSX_PARITY_NONE); });
    EXPECT_EQ(port->speed_index, RSX_SPEED_57600);
    EXPECT_EQ(port->size_index, RSX_BITS_7);
}

// The speed index is stored before the size is checked. After this refusal the handle says 1200
// although nothing was written, so speed_index cannot be taken as the speed of the line once a
// call has failed.
TEST_F(LineSettings, RefusedSizeKeepsTheNewSpeedIndexAndTheOldSizeIndex)
{
    ASSERT_EQ(rsxSetParameters(port, RSX_SPEED_57600, RSX_BITS_7, RSX_PARITY_NONE), RSX_OK);
    printedBy([&] { rsxSetParameters(port, RSX_SPEED_1200, 9, RSX_PARITY_NONE); });
    EXPECT_EQ(port->speed_index, RSX_SPEED_1200);
    EXPECT_EQ(port->size_index, RSX_BITS_7);
}

// Flow control and hang-up -----------------------------------------------------

struct FlowCase {
    // Replaces the handle's whole option set, so reporting is off in these cases.
    uint32_t options;
    bool hardware, hangup, software;
};

class Flow : public LineSettings, public testing::WithParamInterface<FlowCase> {};

// The custom characters are put on the terminal behind the library's back. They can appear in the
// written settings only if rsxSetParameters starts from what the terminal holds and changes just
// what it needs to.
TEST_P(Flow, OptionsSetTheFlags)
{
    const FlowCase &c = GetParam();
    // The start and stop characters are left alone without software flow.
    termios custom = stored();
    // Values other than the usual 0x11 and 0x13, so that an unwanted overwrite is noticed.
    custom.c_cc[VSTART] = 0x05;
    custom.c_cc[VSTOP] = 0x06;
    tcsetattr(port->port_fd, TCSANOW, &custom);

    port->options = c.options;
    ASSERT_EQ(rsxSetParameters(port, RSX_SPEED_9600, RSX_BITS_8, RSX_PARITY_NONE), RSX_OK);
    termios settings = written();
    EXPECT_EQ((settings.c_cflag & CRTSCTS) != 0, c.hardware);
    EXPECT_EQ((settings.c_cflag & HUPCL) != 0, c.hangup);
    // The three flags are compared as a group: setting only some of them fails too.
    EXPECT_EQ(settings.c_iflag & (IXON | IXOFF | IXANY), c.software ? tcflag_t(IXON | IXOFF | IXANY) : 0);
    EXPECT_EQ(settings.c_cc[VSTART], c.software ? 0x11 : 0x05);
    EXPECT_EQ(settings.c_cc[VSTOP], c.software ? 0x13 : 0x06);
    // Expected in every row, whatever the options: the receiver is on and the modem status lines
    // are ignored.
    EXPECT_TRUE(settings.c_cflag & CREAD);
    EXPECT_TRUE(settings.c_cflag & CLOCAL);
}

// The last row sets all three options at once, showing that hardware and software flow control do
// not exclude each other.
INSTANTIATE_TEST_SUITE_P(
    Table, Flow,
    testing::Values(FlowCase{0, false, false, false}, FlowCase{RSX_OPT_HW_FLOW, true, false, false},
                    FlowCase{RSX_OPT_SW_FLOW, false, false, true},
                    FlowCase{RSX_OPT_HANGUP_ON_CLOSE, false, true, false},
                    FlowCase{RSX_OPT_HW_FLOW | RSX_OPT_SW_FLOW | RSX_OPT_HANGUP_ON_CLOSE, true, true, true}));

// Stop bits ---------------------------------------------------------------

TEST_F(LineSettings, StopBitsSurviveLaterParameters)
{
    EXPECT_EQ(rsxSetStopbits(port, 2), RSX_OK);
    EXPECT_TRUE(stored().c_cflag & CSTOPB);
    // Changes speed and parity as well; the second stop bit must be carried over, not reset to
    // one.
    EXPECT_EQ(rsxSetParameters(port, RSX_SPEED_115200, RSX_BITS_8, RSX_PARITY_EVEN), RSX_OK);
    EXPECT_TRUE(stored().c_cflag & CSTOPB);
    EXPECT_EQ(rsxSetStopbits(port, 1), RSX_OK);
    EXPECT_FALSE(stored().c_cflag & CSTOPB);
}

// Silent even though the fixture turned reporting on, unlike a bad time-out value, which is
// reported.
TEST_F(LineSettings, StopBitCountOtherThanOneOrTwoIsRefusedSilently)
{
    int writes = serialsim_line_writes(port->port_fd);
    for (int stops : {0, 3, -1}) {
        int result = 0;
        EXPECT_EQ(printedBy([&] { result = rsxSetStopbits(port, stops); }), "");
        EXPECT_EQ(result, RSX_ERR_ARGUMENT) << stops;
        EXPECT_EQ(port->last_error, RSX_ERR_ARGUMENT);
    }
    EXPECT_EQ(serialsim_line_writes(port->port_fd), writes);
}

// Time-outs ----------------------------------------------------------------

struct TimeoutCase {
    int tenths;
    cc_t vtime;
};

class Timeouts : public LineSettings, public testing::WithParamInterface<TimeoutCase> {};

// The handle keeps the full request while VTIME, a single byte, is capped. For 600 tenths
// read_timeout stays 600 and VTIME becomes 255, or 25.5 s. Plain truncation would give 88, and
// would turn 256 into 0, which means no wait at all.
TEST_P(Timeouts, ValueIsKeptAndWrittenWithinTheTerminalsRange)
{
    EXPECT_EQ(rsxSetTimeouts(port, GetParam().tenths), RSX_OK);
    EXPECT_EQ(port->read_timeout, GetParam().tenths);
    termios settings = stored();
    EXPECT_EQ(settings.c_cc[VTIME], GetParam().vtime);
    // With VMIN at 0, a read returns once VTIME runs out even if no byte arrived.
    EXPECT_EQ(settings.c_cc[VMIN], 0);
    // A later rsxSetParameters writes the same.
    ASSERT_EQ(rsxSetParameters(port, RSX_SPEED_9600, RSX_BITS_8, RSX_PARITY_NONE), RSX_OK);
    EXPECT_EQ(stored().c_cc[VTIME], GetParam().vtime);
}

INSTANTIATE_TEST_SUITE_P(Table, Timeouts,
                         testing::Values(TimeoutCase{1, 1}, TimeoutCase{50, 50}, TimeoutCase{255, 255},
                                         TimeoutCase{256, 255}, TimeoutCase{600, 255},
                                         TimeoutCase{0x7fffffff, 255}));

TEST_F(LineSettings, TimeoutOfZeroOrLessIsRefused)
{
    // A known good value first, so that the loop can show both the handle and the terminal still
    // hold 40.
    ASSERT_EQ(rsxSetTimeouts(port, 40), RSX_OK);
    for (int tenths : {0, -5}) {
        int result = 0;
        EXPECT_EQ(printedBy([&] { result = rsxSetTimeouts(port, tenths); }),
                  reportLine("rsxSetTimeouts", terminal.slave, RSX_ERR_TIMEOUT_VALUE));
        EXPECT_EQ(result, RSX_ERR_TIMEOUT_VALUE);
        EXPECT_EQ(port->read_timeout, 40);
        EXPECT_EQ(stored().c_cc[VTIME], 40);
    }
}

// A handle that rsxSetParameters has not programmed yet.
class Unconfigured : public LineSettings {
protected:
    // The base fixture must run first, since the copy is taken from its open port.
    void SetUp() override
    {
        LineSettings::SetUp();
        // The copy shares the descriptor, so its writes are seen through written() and stored().
        // Only the original is closed in TearDown; closing the copy too would close the descriptor
        // twice.
        bare = *port;
        bare.configured = 0;
        bare.options = RSX_OPT_REPORT | RSX_OPT_IMMEDIATE_READ;
        // Not zero, so that a VTIME of 0 can only come from the immediate-read option.
        bare.read_timeout = 600;
    }
    rsx_handle bare{};
};

// The two setters differ on an unconfigured handle: both return the error and write nothing, but
// rsxSetTimeouts still stores its value. The immediate-read option survives such a failed call.
TEST_F(Unconfigured, StopBitsAndTimeoutAreRefusedSilently)
{
    int writes = serialsim_line_writes(port->port_fd);
    int result = 0;
    // Not configured comes before the count is looked at.
    EXPECT_EQ(printedBy([&] { result = rsxSetStopbits(&bare, 7); }), "");
    EXPECT_EQ(result, RSX_ERR_NOT_CONFIGURED);
    EXPECT_EQ(printedBy([&] { result = rsxSetTimeouts(&bare, 30); }), "");
    EXPECT_EQ(result, RSX_ERR_NOT_CONFIGURED);
    EXPECT_EQ(bare.read_timeout, 30) << "the value is kept for later";
    EXPECT_TRUE(bare.options & RSX_OPT_IMMEDIATE_READ);
    EXPECT_EQ(serialsim_line_writes(port->port_fd), writes);
}

// Immediate read overrides the stored 600, so the first programming writes VTIME 0. A successful
// rsxSetTimeouts clears the option, and the next programming then writes 20.
TEST_F(Unconfigured, ImmediateReadWritesNoTimeoutUntilATimeoutIsSet)
{
    ASSERT_EQ(rsxSetParameters(&bare, RSX_SPEED_9600, RSX_BITS_8, RSX_PARITY_NONE), RSX_OK);
    EXPECT_EQ(bare.configured, 1);
    EXPECT_EQ(written().c_cc[VTIME], 0);
    ASSERT_EQ(rsxSetTimeouts(&bare, 20), RSX_OK);
    EXPECT_FALSE(bare.options & RSX_OPT_IMMEDIATE_READ);
    ASSERT_EQ(rsxSetParameters(&bare, RSX_SPEED_9600, RSX_BITS_8, RSX_PARITY_NONE), RSX_OK);
    EXPECT_EQ(written().c_cc[VTIME], 20);
}

// Parity is checked last, after both indexes are stored. The handle then shows 19200 and 6 bits
// but stays unconfigured, so configured, not the indexes, tells whether the line was programmed.
TEST_F(Unconfigured, RefusedParityKeepsBothNewIndexesAndWritesNothing)
{
    int writes = serialsim_line_writes(port->port_fd);
    int result = 0;
    EXPECT_EQ(printedBy([&] { result = rsxSetParameters(&bare, RSX_SPEED_19200, RSX_BITS_6, 7); }),
              reportLine("rsxSetParameters", terminal.slave, RSX_ERR_PARITY));
    EXPECT_EQ(result, RSX_ERR_PARITY);
    EXPECT_EQ(bare.speed_index, RSX_SPEED_19200);
    EXPECT_EQ(bare.size_index, RSX_BITS_6);
    EXPECT_EQ(bare.configured, 0);
    EXPECT_EQ(serialsim_line_writes(port->port_fd), writes);
}

} // namespace
