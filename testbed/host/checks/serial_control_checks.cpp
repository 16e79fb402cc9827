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

TEST_F(SerialSpeed, UartTakesSpeedsItsClockReaches)
{
    std::vector<std::string> lines = step("speed /dev/ttyS1");
    // The 8250 driver reports the speed asked for when its divisor reaches
    // it, and keeps the old one above 115200 (its 1.8432 MHz clock / 16).
    expect_speeds(lines, {{"31250", "0", "31250", "0"},
                          {"74880", "0", "74880", "0"},
                          {"250000", "2", "74880", "0"},
                          {"57600", "0", "57600", "1"}});
    EXPECT_EQ(lines_starting(lines, "rsxlib: "),
              std::vector<std::string>{"rsxlib: rsxSetSpeed: port `/dev/ttyS1' error 2 "});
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
