// rsxlib's speeds in bit/s, flow control, output queue, breaks and waits
// on real tty drivers: QEMU's FTDI adapter (ftdi_sio) and 16550 UARTs
// (8250) in their own loopback.
#include "scenario_test.h"

#include <cstdlib>

namespace {

struct speed_case {
    const char *request;
    const char *result;   // rsxSetSpeed's code
    const char *reported; // rsxGetSpeed afterwards
    const char *standard; // 1: a standard speed code, 0: termios2's own speed
};

// The lines "speed: request=R ..." of a step, checked against the cases in
// order; each speed starts from the one reported before.
void expect_speeds(const std::vector<std::string> &lines, const std::vector<speed_case> &cases)
{
    std::vector<std::string> speeds = lines_starting(lines, "speed: ");
    ASSERT_EQ(speeds.size(), cases.size());
    std::string before = "9600"; // rsxOpenPort's default
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(speeds[i]);
        EXPECT_EQ(field(speeds[i], "request"), cases[i].request);
        EXPECT_EQ(field(speeds[i], "result"), cases[i].result);
        EXPECT_EQ(field(speeds[i], "before"), before);
        EXPECT_EQ(field(speeds[i], "reported"), cases[i].reported);
        EXPECT_EQ(field(speeds[i], "standard"), cases[i].standard);
        before = cases[i].reported;
    }
    EXPECT_EQ(lines_starting(lines, "status: "), std::vector<std::string>{"status: 0"});
}

class SerialSpeed : public ScenarioTest {
protected:
    SerialSpeed() : ScenarioTest("serial-speed") {}
};

TEST_F(SerialSpeed, FtdiAdapterTakesSpeedsUpTo3000000)
{
    std::vector<std::string> lines = step("speed /dev/ttyUSB0");
    // Above 3000000 ftdi_sio falls back to 9600: refused, the old speed put back.
    expect_speeds(lines, {{"921600", "0", "921600", "1"},
                          {"3000000", "0", "3000000", "1"},
                          {"4000000", "2", "3000000", "1"},
                          {"230400", "0", "230400", "1"},
                          {"115200", "0", "115200", "1"}});
    EXPECT_EQ(lines_starting(lines, "rsxlib: "),
              std::vector<std::string>{"rsxlib: rsxSetSpeed: port `/dev/ttyUSB0' error 2 "});
}

TEST_F(SerialSpeed, UartTakesOnlySpeedsItsClockMakes)
{
    std::vector<std::string> lines = step("speed /dev/ttyS1");
    // The 8250 driver reports the speed asked for whatever divisor of its
    // 1.8432 MHz clock it picks (baud_base 115200): 74880 is divisor 2,
    // 57600, and 31250 divisor 4, 28800: refused, the speed before kept.
    // Above 115200 it keeps the old speed itself.
    expect_speeds(lines, {{"57600", "0", "57600", "1"},
                          {"74880", "2", "57600", "1"},
                          {"38400", "0", "38400", "1"},
                          {"31250", "2", "38400", "1"},
                          {"250000", "2", "38400", "1"}});
    EXPECT_EQ(lines_starting(lines, "rsxlib: "),
              std::vector<std::string>(3, "rsxlib: rsxSetSpeed: port `/dev/ttyS1' error 2 "));
}

TEST_F(SerialSpeed, UartRanAtTheSpeedsReported)
{
    // QEMU's own account of the UART's speed (its trace of the divisor
    // the driver wrote), each change once: the speeds that ttyS1 ran at
    // from the first 57600 on. The refused 31250 ran at 28800 until the
    // old settings were back; 74880 never ran at all, its divisor being
    // that of 57600.
    std::vector<long> speeds;
    std::string text = read_file(scenario().guest_dir + "/uart.log");
    size_t at = 0;
    while ((at = text.find("serial_update_parameters ", at)) != std::string::npos) {
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end;
        long rate = std::atol(field(line, "baudrate").c_str());
        if (speeds.empty() || speeds.back() != rate)
            speeds.push_back(rate);
    }
    size_t first = 0;
    while (first < speeds.size() && speeds[first] != 57600)
        ++first;
    ASSERT_LE(first + 4, speeds.size()) << "the trace has no run from 57600 on (uart.log)";
    EXPECT_EQ(std::vector<long>(speeds.begin() + static_cast<long>(first), speeds.begin() + static_cast<long>(first) + 4),
              (std::vector<long>{57600, 38400, 28800, 38400}));
    for (long rate : speeds) {
        EXPECT_NE(rate, 74880);
        EXPECT_NE(rate, 31250);
    }
}

class SerialFlow : public ScenarioTest {
protected:
    SerialFlow() : ScenarioTest("serial-flow") {}
};

TEST_F(SerialFlow, RtsCtsHoldsOutputWhileCtsIsLow)
{
    std::vector<std::string> lines = step("flow /dev/ttyS1");
    EXPECT_EQ(lines_starting(lines, "held: "),
              (std::vector<std::string>{"held: flow=0 cts=0 crtscts=1 ixon=0 ixoff=0 hw_option=1 sw_option=0",
                                        "held: sent=64 pending=64 waiting=0"}));
    EXPECT_EQ(lines_starting(lines, "released: "),
              std::vector<std::string>{
                  "released: flow=0 received=64 exact=1 pending=0 crtscts=0 ixon=0 ixoff=0 hw_option=0 sw_option=0"});
    EXPECT_EQ(lines_starting(lines, "flowing: "),
              std::vector<std::string>{
                  "flowing: set_rts=0 flow=0 set_rts_under_flow=1 sent=64 received=64 exact=1 pending=0"});
}

TEST_F(SerialFlow, XonXoffAndUnknownChoices)
{
    std::vector<std::string> lines = step("flow /dev/ttyS1");
    EXPECT_EQ(lines_starting(lines, "xonxoff: "),
              std::vector<std::string>{"xonxoff: flow=0 crtscts=0 ixon=1 ixoff=1 hw_option=0 sw_option=1"});
    EXPECT_EQ(lines_starting(lines, "unknown: "),
              std::vector<std::string>{"unknown: flow=1 last_error=1 crtscts=0 ixon=1 ixoff=1 hw_option=0 sw_option=1"});
    EXPECT_EQ(lines_starting(lines, "rsxlib: "),
              std::vector<std::string>{"rsxlib: rsxSetFlowControl: port `/dev/ttyS1' error 1 "});
    EXPECT_EQ(lines_starting(lines, "status: "), std::vector<std::string>{"status: 0"});
}

TEST_F(SerialFlow, BreakLastsAboutTheTimeAsked)
{
    std::vector<std::string> lines = step("break /dev/ttyS1 250");
    std::vector<std::string> result = lines_starting(lines, "break: ");
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(field(result[0], "result"), "0");
    const double seconds = std::atof(field(result[0], "seconds").c_str());
    EXPECT_GE(seconds, 0.25);
    EXPECT_LT(seconds, 1.0);
}

class SerialWait : public ScenarioTest {
protected:
    SerialWait() : ScenarioTest("serial-wait") {}
};

TEST_F(SerialWait, TellsWhichOfTwoUartsHasInput)
{
    std::vector<std::string> lines = step("wait /dev/ttyS1 /dev/ttyS2");
    auto wait = [&](const std::string &title) {
        std::vector<std::string> found = lines_starting(lines, title + ": ");
        return found.size() == 1 ? found[0] : std::string("missing " + title);
    };
    EXPECT_EQ(field(wait("none"), "result"), "0");
    EXPECT_EQ(field(wait("none"), "ready"), "0,0");
    const double silence = std::atof(field(wait("none"), "seconds").c_str());
    EXPECT_GE(silence, 0.3);
    EXPECT_LT(silence, 1.5);
    for (const auto &expected : {std::make_pair("second", "0,1"), std::make_pair("first", "1,0")}) {
        SCOPED_TRACE(expected.first);
        EXPECT_EQ(field(wait(expected.first), "result"), "1");
        EXPECT_EQ(field(wait(expected.first), "ready"), expected.second);
        EXPECT_LT(std::atof(field(wait(expected.first), "seconds").c_str()), 1.0) << "the input ends the wait";
    }
    EXPECT_EQ(field(wait("both"), "result"), "2");
    EXPECT_EQ(field(wait("both"), "ready"), "1,1");
    EXPECT_EQ(lines_starting(lines, "status: "), std::vector<std::string>{"status: 0"});
}

} // namespace
