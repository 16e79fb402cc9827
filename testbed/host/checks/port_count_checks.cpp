// rsxCountPorts on the real /proc/tty/driver/serial of Debian's amd64
// kernel, with one, four and 32 16550s present, and with lines longer than
// the 76 characters that one read of the list takes.
#include "scenario_test.h"

#include <algorithm>
#include <cstdlib>

namespace {

// The list as rsx_probe printed it: "list: <length> <line>".
std::vector<std::string> port_lines(const std::vector<std::string> &lines)
{
    std::vector<std::string> ports;
    for (const std::string &line : lines_starting(lines, "list: ")) {
        std::string text = line.substr(line.find(' ', 6) + 1);
        if (text.rfind("serinfo:", 0) != 0)
            ports.push_back(text);
    }
    return ports;
}

int present(const std::vector<std::string> &ports)
{
    int count = 0;
    for (const std::string &port : ports)
        count += port.find("tx:") != std::string::npos && port.find("unknown") == std::string::npos;
    return count;
}

class PortsConsole : public ScenarioTest {
protected:
    PortsConsole() : ScenarioTest("ports-console") {}
};

TEST_F(PortsConsole, OnlyTheConsoleIsPresent)
{
    std::vector<std::string> lines = step("count");
    EXPECT_EQ(lines_starting(lines, "count: "), std::vector<std::string>{"count: 1 mask=0x1"});
    std::vector<std::string> ports = port_lines(lines);
    EXPECT_EQ(ports.size(), 4u) << "the driver lists its four legacy ports";
    EXPECT_EQ(present(ports), 1);
}

TEST_F(PortsConsole, ListIsForRootOnly)
{
    // Another user cannot open the list: -1 and the report line of code 18.
    std::vector<std::string> lines = step("count as user 1000");
    EXPECT_EQ(lines_starting(lines, "count: "), std::vector<std::string>{"count: -1 mask=0x0"});
    EXPECT_EQ(lines_starting(lines, "rsxlib: "), std::vector<std::string>{"rsxlib: rsxCountPorts: error 18 "});
    EXPECT_EQ(lines_starting(lines, "list: "), std::vector<std::string>{"list: unreadable (Permission denied)"});
}

class PortsFour : public ScenarioTest {
protected:
    PortsFour() : ScenarioTest("ports-four") {}
};

TEST_F(PortsFour, FourPresentPorts)
{
    std::vector<std::string> lines = step("count");
    EXPECT_EQ(lines_starting(lines, "count: "), std::vector<std::string>{"count: 4 mask=0xf"});
    EXPECT_EQ(present(port_lines(lines)), 4);
}

class PortsMany : public ScenarioTest {
protected:
    PortsMany() : ScenarioTest("ports-many") {}
};

TEST_F(PortsMany, CountStopsAtTheReadLimit)
{
    // 32 ports present; the list is read at most 32 times, the header
    // included, so 31 are counted: ttyS0 to ttyS30.
    std::vector<std::string> lines = step("count");
    std::vector<std::string> ports = port_lines(lines);
    EXPECT_EQ(ports.size(), 32u);
    EXPECT_EQ(present(ports), 32);
    EXPECT_EQ(lines_starting(lines, "count: "), std::vector<std::string>{"count: 31 mask=0x7fffffff"});
}

class PortsLong : public ScenarioTest {
protected:
    PortsLong() : ScenarioTest("ports-long") {}
};

TEST_F(PortsLong, LongLinesCountOnce)
{
    std::vector<std::string> lines = step("loop");
    EXPECT_EQ(lines_starting(lines, "looped: 1000000 exact=1").size(), 1u) << "the loopback transfer failed";
    size_t longest = 0;
    for (const std::string &line : lines_starting(lines, "list: "))
        longest = std::max(longest, static_cast<size_t>(std::atol(line.c_str() + 6)));
    EXPECT_GT(longest, 76u) << "no line of the list is longer than one read";
    EXPECT_EQ(lines_starting(lines, "count: "), std::vector<std::string>{"count: 4 mask=0xf"});
}

} // namespace
