// Port names, and the count of ports in the kernel's list (served from a
// fixture file in place of /proc/tty/driver/serial).
#include "rsxlib.h"

#include "serial_sim.h"
#include "stderr_capture.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

// Checks how a port number becomes a device path, and how the text of a port list becomes a count
// and a bit mask. For the second part, a fixture creates a temporary file and has the simulator
// serve it as the list before the test body runs; most bodies then write their lines into that
// file and call rsxCountPorts. Results start from values that the call has to replace or must
// leave alone, so a wrongly untouched variable shows up.
class PortName : public testing::TestWithParam<std::pair<int, const char *>> {};

TEST_P(PortName, WritesTheDevicePath)
{
    char buffer[RSX_DEVICE_PATH_SIZE];
    // The fill makes untouched bytes recognisable. The longest path, for INT_MIN, takes 9 + 11
    // characters and a zero, 21 bytes, so the mark at index 24 has to survive.
    std::memset(buffer, '~', sizeof buffer);
    EXPECT_EQ(rsxPortName(GetParam().first, buffer), buffer);
    EXPECT_STREQ(buffer, GetParam().second);
    EXPECT_EQ(buffer[24], '~') << "more than 24 bytes written";
}

INSTANTIATE_TEST_SUITE_P(Table, PortName,
                         testing::Values(std::pair<int, const char *>{0, "/dev/ttyS0"},
                                         std::pair<int, const char *>{-1, "/dev/ttyS-1"},
                                         std::pair<int, const char *>{15, "/dev/ttyS15"},
                                         std::pair<int, const char *>{INT_MAX, "/dev/ttyS2147483647"},
                                         std::pair<int, const char *>{INT_MIN, "/dev/ttyS-2147483648"}));

TEST(PortNameNull, NullBufferIsReported)
{
    char *result = reinterpret_cast<char *>(1);
    EXPECT_EQ(printedBy([&] { result = rsxPortName(3, nullptr); }), reportLine("rsxPortName", RSX_ERR_NULL));
    EXPECT_EQ(result, nullptr);
}

// The port list -------------------------------------------------------------

constexpr const char *HEADER = "serinfo:1.0 driver revision:\n";

std::string present(int port)
{
    // A line counts when its uart is not unknown and it carries the tx and rx counters; this one
    // meets both conditions.
    return std::to_string(port) + ": uart:16550A port:000003F8 irq:4 tx:0 rx:0\n";
}

std::string absent(int port)
{
    return std::to_string(port) + ": uart:unknown port:000002F8 irq:3\n";
}

std::string presentPorts(int from, int to)
{
    std::string lines;
    for (int port = from; port <= to; ++port)
        lines += present(port);
    return lines;
}

class PortCount : public testing::Test {
protected:
    void SetUp() override
    {
        std::snprintf(fixture, sizeof fixture, "/tmp/rsxlistXXXXXX");
        // mkstemp writes the final name into fixture and creates the file, so only the name is
        // needed from here on.
        int fd = mkstemp(fixture);
        ASSERT_GE(fd, 0);
        close(fd);
        serialsim_port_list_serve(fixture);
    }
    void TearDown() override
    {
        serialsim_port_list_serve(nullptr);
        unlink(fixture);
    }
    void list(const std::string &text)
    {
        std::FILE *file = std::fopen(fixture, "w");
        ASSERT_NE(file, nullptr);
        std::fputs(text.c_str(), file);
        std::fclose(file);
    }

    char fixture[64];
};

struct CountCase {
    const char *name;
    std::string text;
    int count;
    uint32_t mask;
};

class PortCounts : public PortCount, public testing::WithParamInterface<CountCase> {};

TEST_P(PortCounts, CountsPresentPortsAndSetsTheirBits)
{
    list(GetParam().text);
    // Neither start value is an expected result: an empty list must still set the mask to 0, and
    // -2 differs from both a count and the failure value -1.
    uint32_t mask = 0xdeadbeef;
    int count = -2;
    EXPECT_EQ(printedBy([&] { count = rsxCountPorts(&mask); }), "");
    EXPECT_EQ(count, GetParam().count);
    EXPECT_EQ(mask, GetParam().mask);
}

// Port n sets bit n: ports 0 and 2 give 1 + 4 = 0x5. With the header as the first of 32 lines
// read, ports 0 to 30 remain, hence 31 and 0x7fffffff. Ports 32 and 40 raise the count, but the
// 32-bit mask has no place for them, so only port 5 shows, as 0x20.
INSTANTIATE_TEST_SUITE_P(
    Table, PortCounts,
    testing::Values(
        CountCase{"TwoPresentTwoUnknown", HEADER + present(0) + absent(1) + present(2) + absent(3), 2, 0x5},
        CountCase{"UnknownWithCounter",
                  HEADER + std::string("3: uart:unknown port:000002E8 irq:3 tx:0 rx:0\n") + present(1), 1, 0x2},
        CountCase{"NeitherUnknownNorCounter",
                  HEADER + std::string("4: uart:16550A port:000003E8 irq:4\n") + present(7), 1, 0x80},
        CountCase{"OnlyThe32ndLineIsRead", HEADER + presentPorts(0, 40), 31, 0x7fffffff},
        CountCase{"PortsFrom32AreCountedWithoutBit", HEADER + present(32) + present(40) + present(5), 3, 0x20},
        CountCase{"LongLineCountsOnce",
                  HEADER + std::string("6: uart:16550A port:000003E8 irq:4 tx:123456789 rx:987654321 "
                                       "fe:1 pe:2 brk:3 oe:4 RTS|CTS|DTR|DSR|CD\n"),
                  1, 0x40},
        CountCase{"HeaderOnly", HEADER, 0, 0}, CountCase{"Empty", "", 0, 0}),
    [](const testing::TestParamInfo<CountCase> &info) { return std::string(info.param.name); });

TEST_F(PortCount, ListThatCannotBeOpenedLeavesTheMask)
{
    serialsim_port_list_serve("/nonexistent/serial");
    uint32_t mask = 0xdeadbeef;
    int count = 0;
    EXPECT_EQ(printedBy([&] { count = rsxCountPorts(&mask); }), reportLine("rsxCountPorts", RSX_ERR_PORT_LIST));
    EXPECT_EQ(count, -1);
    EXPECT_EQ(mask, 0xdeadbeefu);
}

// A directory can be opened for reading, but reading from it fails. That gives -1 without a report
// line, unlike a failed open.
TEST_F(PortCount, ReadErrorGivesMinusOneSilently)
{
    serialsim_port_list_serve("/tmp"); // opens, but cannot be read as text
    uint32_t mask = 0xdeadbeef;
    int count = 0;
    EXPECT_EQ(printedBy([&] { count = rsxCountPorts(&mask); }), "");
    EXPECT_EQ(count, -1);
}

TEST_F(PortCount, NullMaskIsReported)
{
    int count = 0;
    EXPECT_EQ(printedBy([&] { count = rsxCountPorts(nullptr); }), reportLine("rsxCountPorts", RSX_ERR_NULL));
    EXPECT_EQ(count, -1);
}

} // namespace
