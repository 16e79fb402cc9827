// Flow control chosen after open: the flags the terminal holds, the
// handle's options that follow them, and what the modem calls then do.
#include "rsxlib.h"

#include "pseudo_terminal.h"
#include "serial_sim.h"
#include "stderr_capture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Splits the handle's options in two: the bits the call may change and, through the complement,
// those it must leave alone.
constexpr uint32_t FLOW_OPTIONS = RSX_OPT_HW_FLOW | RSX_OPT_SW_FLOW;

struct FlowCase {
    const char *name;
    uint32_t openOptions; // flow control given to rsxOpenPort
    int flow;
    bool rtsCts;
    bool xonXoff;
    uint32_t options; // flow bits of the handle afterwards
};

// Opens no port in SetUp, because the tests need different options; each calls open() itself.
// TearDown therefore has to cope with a port that is still null.
class FlowPort : public testing::Test {
protected:
    void open(uint32_t options)
    {
        ASSERT_TRUE(openPseudoTerminal(&terminal));
        port = rsxOpenPort(terminal.slave, RSX_OPT_REPORT | options);
        ASSERT_NE(port, nullptr);
    }
    void TearDown() override
    {
        if (port != nullptr)
            rsxClosePort(port);
        closePseudoTerminal(&terminal);
    }
    // Reads the settings through the port's own descriptor, so the tests see what the terminal
    // holds and not what the handle remembers.
    termios settings() const
    {
        termios values{};
        EXPECT_EQ(tcgetattr(port->port_fd, &values), 0);
        return values;
    }

    PseudoTerminal terminal;
    rsx_handle *port = nullptr;
};

class FlowControl : public FlowPort, public testing::WithParamInterface<FlowCase> {};

TEST_P(FlowControl, TerminalFlagsAndOptionsFollowTheChoice)
{
    const FlowCase &c = GetParam();
    open(c.openOptions);
    // Taken after the open, so it already includes the flow control given there, and any later
    // difference comes from rsxSetFlowControl.
    termios before = settings();
    std::string printed = printedBy([&] { EXPECT_EQ(rsxSetFlowControl(port, c.flow), RSX_OK); });
    EXPECT_EQ(printed, "");
    EXPECT_EQ(port->last_error, RSX_OK);

    termios after = settings();
    EXPECT_EQ((after.c_cflag & CRTSCTS) != 0, c.rtsCts);
    EXPECT_EQ((after.c_iflag & IXON) != 0, c.xonXoff);
    EXPECT_EQ((after.c_iflag & IXOFF) != 0, c.xonXoff);
    // Expected off for every choice: with IXANY any received byte, not just XON, would restart
    // stopped output.
    EXPECT_EQ(after.c_iflag & IXANY, 0u);
    if (c.xonXoff) {
        // 0x11 and 0x13 are the usual XON and XOFF characters. They are checked just where the
        // terminal uses them.
        EXPECT_EQ(after.c_cc[VSTART], 0x11);
        EXPECT_EQ(after.c_cc[VSTOP], 0x13);
    }
    EXPECT_EQ(port->options & FLOW_OPTIONS, c.options);
    EXPECT_EQ(port->options & ~FLOW_OPTIONS, (RSX_OPT_REPORT | c.openOptions) & ~FLOW_OPTIONS);
    // The rest of the line stays.
    EXPECT_EQ(after.c_cflag & ~CRTSCTS, before.c_cflag & ~CRTSCTS);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    // VTIME carries the terminal's read time-out, which a change of flow control must not disturb.
    EXPECT_EQ(after.c_cc[VTIME], before.c_cc[VTIME]);

    // rsxSetParameters programs the same flow control again.
    ASSERT_EQ(rsxSetParameters(port, RSX_SPEED_19200, RSX_BITS_8, RSX_PARITY_NONE), RSX_OK);
    EXPECT_EQ((settings().c_cflag & CRTSCTS) != 0, c.rtsCts);
    EXPECT_EQ((settings().c_iflag & IXON) != 0, c.xonXoff);
}

// rsxOpenPort takes both kinds together, but a later choice is exclusive: choosing one clears the
// flags and the option bit of the other, and RSX_FLOW_NONE clears both.
INSTANTIATE_TEST_SUITE_P(
    Choices, FlowControl,
    testing::Values(FlowCase{"RtsCtsOnAPlainPort", 0, RSX_FLOW_RTS_CTS, true, false, RSX_OPT_HW_FLOW},
                    FlowCase{"XonXoffOnAPlainPort", 0, RSX_FLOW_XON_XOFF, false, true, RSX_OPT_SW_FLOW},
                    FlowCase{"RtsCtsReplacesXonXoff", RSX_OPT_SW_FLOW, RSX_FLOW_RTS_CTS, true, false,
                             RSX_OPT_HW_FLOW},
                    FlowCase{"XonXoffReplacesRtsCts", RSX_OPT_HW_FLOW, RSX_FLOW_XON_XOFF, false, true,
                             RSX_OPT_SW_FLOW},
                    FlowCase{"NoneEndsBoth", RSX_OPT_HW_FLOW | RSX_OPT_SW_FLOW, RSX_FLOW_NONE, false, false,
                             0}),
    [](const testing::TestParamInfo<FlowCase> &info) { return std::string(info.param.name); });

TEST_F(FlowPort, ModemCallsOnRtsAndCtsFollowTheChoice)
{
    open(0);
    serialsim_modem_attach(port->port_fd, TIOCM_CTS);
    int state = -1;
    ASSERT_EQ(rsxSetFlowControl(port, RSX_FLOW_RTS_CTS), RSX_OK);
    // While the driver runs RTS and CTS, calls on these lines are refused. The state becomes 4,
    // and the count of modem writes shows that the refused rsxSetRTS never reached the device.
    EXPECT_EQ(rsxGetCTS(port, &state), RSX_ERR_ARGUMENT);
    EXPECT_EQ(state, 4);
    EXPECT_EQ(rsxSetRTS(port, 1), RSX_ERR_ARGUMENT);
    EXPECT_EQ(serialsim_modem_writes(port->port_fd), 0);

    ASSERT_EQ(rsxSetFlowControl(port, RSX_FLOW_NONE), RSX_OK);
    EXPECT_EQ(rsxGetCTS(port, &state), RSX_OK);
    // State 3 is the answer for a raised line; CTS has been up since the attach.
    EXPECT_EQ(state, 3);
    EXPECT_EQ(rsxSetRTS(port, 1), RSX_OK);
    EXPECT_EQ(serialsim_modem_lines(port->port_fd), TIOCM_CTS | TIOCM_RTS);
    serialsim_modem_detach(port->port_fd);
}

TEST_F(FlowPort, UnknownChoiceIsRefusedAndChangesNothing)
{
    // Opened with flow control on, so that a refused call which cleared the flags or the option
    // would be noticed.
    open(RSX_OPT_HW_FLOW);
    termios before = settings();
    for (int flow : {3, -1, 0x100}) {
        std::string printed = printedBy([&] { EXPECT_EQ(rsxSetFlowControl(port, flow), RSX_ERR_ARGUMENT); });
        EXPECT_EQ(printed, reportLine("rsxSetFlowControl", terminal.slave, RSX_ERR_ARGUMENT)) << flow;
        EXPECT_EQ(port->last_error, RSX_ERR_ARGUMENT);
    }
    termios after = settings();
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(port->options & FLOW_OPTIONS, RSX_OPT_HW_FLOW);
}

TEST_F(FlowPort, DeviceThatIsNoTerminalKeepsTheOptions)
{
    open(RSX_OPT_SW_FLOW);
    // The :: is needed because the fixture's own open() hides the one of the C library.
    int file = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    ASSERT_GE(file, 0);
    // Puts /dev/null under the port's descriptor number. The handle notices nothing, but terminal
    // requests now fail on it. Closing file afterwards drops just the spare descriptor; the port's
    // own stays open for TearDown.
    ASSERT_EQ(dup2(file, port->port_fd), port->port_fd);
    close(file);
    std::string printed = printedBy([&] { EXPECT_EQ(rsxSetFlowControl(port, RSX_FLOW_RTS_CTS), RSX_ERR_DEVICE); });
    EXPECT_EQ(printed, reportLine("rsxSetFlowControl", terminal.slave, RSX_ERR_DEVICE));
    // The options must follow the terminal: as it did not take the new setting, the handle keeps
    // the old one, and RTS/CTS is not noted as active.
    EXPECT_EQ(port->options & FLOW_OPTIONS, RSX_OPT_SW_FLOW);
}

TEST(FlowControlWithoutHandle, NullHandleIsReported)
{
    std::string printed = printedBy([] { EXPECT_EQ(rsxSetFlowControl(nullptr, RSX_FLOW_NONE), RSX_ERR_HANDLE); });
    // Without a handle there is no device path to print, hence the shorter form of reportLine().
    EXPECT_EQ(printed, reportLine("rsxSetFlowControl", RSX_ERR_HANDLE));
}

} // namespace
