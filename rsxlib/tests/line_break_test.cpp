// Breaks, timed on the stand-in's break requests: pseudo-terminals take
// the requests but send no break.
#include "rsxlib.h"

#include "pseudo_terminal.h"
#include "serial_sim.h"
#include "stderr_capture.h"

#include <chrono>
#include <gtest/gtest.h>

namespace {

using Clock = std::chrono::steady_clock;

// Room for a loaded machine and the emulator above the asked length:
// generous, as the break must end, not be quick (a length taken in the
// wrong unit, or the terminal's own fixed break, shows in the lower
// bound of the longest break or far above this).
constexpr int SLACK_MS = 2000;

class LineBreak : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(openPseudoTerminal(&terminal));
        port = rsxOpenPort(terminal.slave, RSX_OPT_REPORT);
        ASSERT_NE(port, nullptr);
        serialsim_modem_attach(port->port_fd, 0);
    }
    void TearDown() override
    {
        serialsim_modem_detach(port->port_fd);
        rsxClosePort(port);
        closePseudoTerminal(&terminal);
    }

    PseudoTerminal terminal;
    rsx_handle *port = nullptr;
};

TEST_F(LineBreak, LastsAboutTheTimeAsked)
{
    for (int milliseconds : {1, 120, 400}) {
        Clock::time_point start = Clock::now();
        EXPECT_EQ(rsxSendBreak(port, milliseconds), RSX_OK);
        auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        int length = serialsim_break_length(port->port_fd);
        EXPECT_GE(length, milliseconds) << "the break is over when the call returns";
        EXPECT_LT(length, milliseconds + SLACK_MS);
        EXPECT_GE(took, length);
    }
    EXPECT_EQ(serialsim_break_count(port->port_fd), 3);
    EXPECT_EQ(port->last_error, RSX_OK);
}

TEST_F(LineBreak, LengthOfNoTimeIsRefusedWithoutBreak)
{
    for (int milliseconds : {0, -20}) {
        std::string printed = printedBy([&] { EXPECT_EQ(rsxSendBreak(port, milliseconds), RSX_ERR_ARGUMENT); });
        EXPECT_EQ(printed, reportLine("rsxSendBreak", terminal.slave, RSX_ERR_ARGUMENT));
    }
    EXPECT_EQ(serialsim_break_count(port->port_fd), 0);
}

TEST_F(LineBreak, DriverWithoutBreakIsReported)
{
    serialsim_modem_break(port->port_fd);
    std::string printed = printedBy([&] { EXPECT_EQ(rsxSendBreak(port, 10), RSX_ERR_DEVICE); });
    EXPECT_EQ(printed, reportLine("rsxSendBreak", terminal.slave, RSX_ERR_DEVICE));
    EXPECT_EQ(port->last_error, RSX_ERR_DEVICE);
}

TEST(LineBreakWithoutHandle, NullHandleIsReported)
{
    std::string printed = printedBy([] { EXPECT_EQ(rsxSendBreak(nullptr, 10), RSX_ERR_HANDLE); });
    EXPECT_EQ(printed, reportLine("rsxSendBreak", RSX_ERR_HANDLE));
}

} // namespace
