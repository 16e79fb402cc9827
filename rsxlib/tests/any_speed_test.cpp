// Any speed in bit/s on a pseudo-terminal, which keeps whatever speed it
// is given: read back through the kernel's termios2 request, as a driver
// would leave it.
#include "rsxlib.h"

#include "pseudo_terminal.h"
#include "stderr_capture.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace {

// Opens a fresh pseudo-terminal and a port on its slave side for each test, so no speed carries
// over from one test to the next. The port is opened with RSX_OPT_REPORT, and the tests compare
// what the calls print as well as what they return.
class AnySpeed : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(openPseudoTerminal(&terminal));
        port = rsxOpenPort(terminal.slave, RSX_OPT_REPORT);
        ASSERT_NE(port, nullptr);
    }
    void TearDown() override
    {
        rsxClosePort(port);
        closePseudoTerminal(&terminal);
    }
    // The port's settings as the kernel keeps them; skips the test where
    // the kernel's termios2 request is missing.
    termios2 settings()
    {
        termios2 values{};
        if (ioctl(port->port_fd, TCGETS2, &values) != 0) {
            // These two errors count as a missing request; with another errno the test fails as
            // well as being marked for skipping.
            EXPECT_TRUE(errno == ENOSYS || errno == EINVAL) << "TCGETS2: " << std::strerror(errno);
            // GTEST_SKIP works by returning from the function it stands in, so it cannot end the
            // test from this helper. The flag passes the wish on, and a test must look at it after
            // its first call, before it trusts the zeroed values.
            skipped = true;
        }
        return values;
    }
    // Puts a regular file where the port's descriptor was.
    void replaceDescriptorWithFile()
    {
        int file = open("/dev/null", O_RDWR | O_CLOEXEC);
        ASSERT_GE(file, 0);
        // dup2 closes the terminal's descriptor and puts /dev/null under the same number, so the
        // handle keeps a valid descriptor on which terminal requests fail. Closing `file`
        // afterwards leaves that copy open.
        ASSERT_EQ(dup2(file, port->port_fd), port->port_fd);
        close(file);
    }

    PseudoTerminal terminal;
    rsx_handle *port = nullptr;
    bool skipped = false;
};

struct SpeedCase {
    long rate;
    tcflag_t code; // the terminal's code, BOTHER for a speed without one
};

class SetSpeed : public AnySpeed, public testing::WithParamInterface<SpeedCase> {};

// Takes the settings before and after one rsxSetSpeed and compares them field by field, so a call
// that sets the right speed but disturbs another checked setting fails too.
TEST_P(SetSpeed, DriverHoldsTheSpeedInBothDirections)
{
    const SpeedCase &c = GetParam();
    termios2 before = settings();
    if (skipped)
        GTEST_SKIP() << "no TCGETS2 here (qemu-user lacks it): speeds cannot be read back";
    std::string printed = printedBy([&] { EXPECT_EQ(rsxSetSpeed(port, c.rate), RSX_OK); });
    EXPECT_EQ(printed, "");
    EXPECT_EQ(port->last_error, RSX_OK);

    termios2 after = settings();
    EXPECT_EQ(after.c_ospeed, static_cast<speed_t>(c.rate));
    EXPECT_EQ(after.c_ispeed, static_cast<speed_t>(c.rate));
    // CBAUD masks the output speed's code. 230400 must be held as B230400, whereas 31250 has no
    // code and must be held as BOTHER, with the number itself in c_ospeed.
    EXPECT_EQ(after.c_cflag & CBAUD, c.code);
    EXPECT_EQ(rsxGetSpeed(port), c.rate);
    // Nothing but the speed changed.
    EXPECT_EQ(after.c_cflag & ~(CBAUD | CIBAUD), before.c_cflag & ~(CBAUD | CIBAUD));
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_cc[VTIME], before.c_cc[VTIME]);
    EXPECT_EQ(port->speed_index, RSX_SPEED_9600) << "the index stays that of rsxSetParameters";
}

// The last argument names each test after its rate. Names must be unique within the suite, so a
// rate can stand in this table only once.
INSTANTIATE_TEST_SUITE_P(Rates, SetSpeed,
                         testing::Values(SpeedCase{230400, B230400}, SpeedCase{460800, B460800},
                                         SpeedCase{921600, B921600}, SpeedCase{1000000, B1000000},
                                         SpeedCase{1500000, B1500000}, SpeedCase{3000000, B3000000},
                                         SpeedCase{250000, BOTHER}, SpeedCase{31250, BOTHER},
                                         SpeedCase{74880, BOTHER}, SpeedCase{1200, B1200}),
                         [](const testing::TestParamInfo<SpeedCase> &info) {
                             return std::to_string(info.param.rate);
                         });

TEST_F(AnySpeed, SpeedOfAnIndexReadsBackAsItsRate)
{
    // The place in this table is the speed index, so the order matters: index 13 must read back as
    // 9600. The loop runs up to RSX_SPEED_115200, which must be the last place.
    const long rates[] = {0,   50,   75,   110,  134,  150,   200,   300,   600,
                          1200, 1800, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
    for (int index = 0; index <= RSX_SPEED_115200; ++index) {
        ASSERT_EQ(rsxSetParameters(port, index, RSX_BITS_8, RSX_PARITY_NONE), RSX_OK);
        EXPECT_EQ(rsxGetSpeed(port), rates[index]) << "index " << index;
    }
    // Back to an index after a speed of its own.
    ASSERT_EQ(rsxSetSpeed(port, 460800), RSX_OK);
    EXPECT_EQ(rsxGetSpeed(port), 460800);
    ASSERT_EQ(rsxSetParameters(port, RSX_SPEED_19200, RSX_BITS_8, RSX_PARITY_NONE), RSX_OK);
    EXPECT_EQ(rsxGetSpeed(port), 19200);
    EXPECT_EQ(port->last_error, RSX_OK);
}

// Speeds set one after the other, by index (rsxSetParameters) or in bit/s
// (rsxSetSpeed): each sets the input speed as well as the output speed,
// whatever came before.
struct SpeedStep {
    bool byIndex;
    long value; // a speed index, or bit/s
};

struct DirectionsCase {
    const char *name;
    SpeedStep first, second;
    long rate; // what both directions hold afterwards
};

class BothDirections : public AnySpeed, public testing::WithParamInterface<DirectionsCase> {
protected:
    // Bits and parity are the same for every step by index, so that two steps differ in their
    // speed alone.
    int apply(const SpeedStep &step)
    {
        return step.byIndex ? rsxSetParameters(port, static_cast<int>(step.value), RSX_BITS_8, RSX_PARITY_NONE)
                            : rsxSetSpeed(port, step.value);
    }
};

// The kernel keeps the input speed in a field of its own, so a call that set only the output would
// leave the first step's value there: after 31250 and then the index for 19200, c_ispeed must be
// 19200 too.
TEST_P(BothDirections, EverySpeedSetsInputAndOutput)
{
    const DirectionsCase &c = GetParam();
    // Called only to set `skipped` before a speed is changed; the values are not needed.
    settings();
    if (skipped)
        GTEST_SKIP() << "no TCGETS2 here (qemu-user lacks it): speeds cannot be read back";
    ASSERT_EQ(apply(c.first), RSX_OK);
    ASSERT_EQ(apply(c.second), RSX_OK);
    termios2 after = settings();
    EXPECT_EQ(after.c_ospeed, static_cast<speed_t>(c.rate));
    EXPECT_EQ(after.c_ispeed, static_cast<speed_t>(c.rate));
    EXPECT_EQ(rsxGetSpeed(port), c.rate);
}

constexpr bool INDEX = true;
constexpr bool BIT_RATE = false;

// "Odd" in the names means a speed without a terminal code, held as BOTHER. The table crosses
// between odd speeds, standard rates and indexes, including index RSX_SPEED_0, after which both
// directions must read 0 and not the earlier 250000.
INSTANTIATE_TEST_SUITE_P(
    Table, BothDirections,
    testing::Values(DirectionsCase{"OddThenIndex", {BIT_RATE, 31250}, {INDEX, RSX_SPEED_19200}, 19200},
                    DirectionsCase{"OddThenFastestIndex", {BIT_RATE, 74880}, {INDEX, RSX_SPEED_115200}, 115200},
                    DirectionsCase{"OddThenHangUpIndex", {BIT_RATE, 250000}, {INDEX, RSX_SPEED_0}, 0},
                    DirectionsCase{"IndexThenOdd", {INDEX, RSX_SPEED_19200}, {BIT_RATE, 31250}, 31250},
                    DirectionsCase{"OddThenStandardRate", {BIT_RATE, 250000}, {BIT_RATE, 57600}, 57600},
                    DirectionsCase{"OddThenOdd", {BIT_RATE, 31250}, {BIT_RATE, 74880}, 74880},
                    DirectionsCase{"StandardRateThenIndex", {BIT_RATE, 460800}, {INDEX, RSX_SPEED_1200}, 1200},
                    DirectionsCase{"IndexThenIndex", {INDEX, RSX_SPEED_9600}, {INDEX, RSX_SPEED_38400}, 38400}),
    [](const testing::TestParamInfo<DirectionsCase> &info) { return std::string(info.param.name); });

TEST_F(AnySpeed, SpeedsOutOfRangeAreRefusedAndChangeNothing)
{
    std::vector<long> refused = {0, -1, -115200};
    // 4294967296 is one more than the 32 bits of speed_t hold and would become 0 if cast
    // unchecked. A long of 4 bytes cannot hold it, so the case is left out there.
    if (sizeof(long) > 4)
        refused.push_back(static_cast<long>(0xffffffffL) + 1);
    // Gives the refused calls a known speed to leave alone; it is read back after each of them.
    ASSERT_EQ(rsxSetSpeed(port, 57600), RSX_OK);
    for (long rate : refused) {
        std::string printed = printedBy([&] { EXPECT_EQ(rsxSetSpeed(port, rate), RSX_ERR_SPEED); });
        EXPECT_EQ(printed, reportLine("rsxSetSpeed", terminal.slave, RSX_ERR_SPEED)) << rate;
        EXPECT_EQ(port->last_error, RSX_ERR_SPEED);
        EXPECT_EQ(rsxGetSpeed(port), 57600) << rate;
    }
}

TEST_F(AnySpeed, SettingsThatCannotBeReadAreReported)
{
    replaceDescriptorWithFile();
    // Both calls run in one capture, so the order of their lines is checked too. The same broken
    // descriptor gives RSX_ERR_DEVICE when reading the speed and RSX_ERR_SPEED when setting it,
    // and last_error is looked at before the second call can replace it.
    std::string printed = printedBy([&] {
        EXPECT_EQ(rsxGetSpeed(port), -1);
        EXPECT_EQ(port->last_error, RSX_ERR_DEVICE);
        EXPECT_EQ(rsxSetSpeed(port, 9600), RSX_ERR_SPEED);
    });
    EXPECT_EQ(printed, reportLine("rsxGetSpeed", terminal.slave, RSX_ERR_DEVICE) +
                           reportLine("rsxSetSpeed", terminal.slave, RSX_ERR_SPEED));
}

// Has a suite name of its own because GoogleTest does not let TEST and TEST_F share one, and no
// terminal is needed here.
TEST(AnySpeedWithoutHandle, NullHandleIsReported)
{
    std::string printed = printedBy([] {
        EXPECT_EQ(rsxSetSpeed(nullptr, 9600), RSX_ERR_HANDLE);
        EXPECT_EQ(rsxGetSpeed(nullptr), -1);
    });
    // Without a handle there is no device to name, so these lines are built without a path. For
    // rsxGetSpeed, which returns just -1, the printed line is where the test finds the error code.
    EXPECT_EQ(printed, reportLine("rsxSetSpeed", RSX_ERR_HANDLE) + reportLine("rsxGetSpeed", RSX_ERR_HANDLE));
}

} // namespace
