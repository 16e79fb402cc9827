// Modem control lines, served by the stand-in for the port's descriptor.
#include "rsxlib.h"

#include "pseudo_terminal.h"
#include "serial_sim.h"
#include "stderr_capture.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>

namespace {

// Every test here opens a port on the slave side of a fresh pseudo-terminal and then ties a
// simulated set of modem lines to the port's descriptor. The tests call open() themselves instead
// of using SetUp, because the port options and the starting lines differ from row to row.
class ModemLines : public testing::Test {
protected:
    void open(uint32_t extra, int lines)
    {
        ASSERT_TRUE(openPseudoTerminal(&terminal));
        port = rsxOpenPort(terminal.slave, RSX_OPT_REPORT | extra);
        ASSERT_NE(port, nullptr);
        // The simulation is keyed by descriptor, so it can be attached only once rsxOpenPort has
        // produced port_fd.
        serialsim_modem_attach(port->port_fd, lines);
    }
    void TearDown() override
    {
        // A null port means open() did not get that far. The lines are detached first, while the
        // handle can still be asked for its descriptor.
        if (port != nullptr) {
            serialsim_modem_detach(port->port_fd);
            rsxClosePort(port);
        }
        closePseudoTerminal(&terminal);
    }

    PseudoTerminal terminal;
    rsx_handle *port = nullptr;
};

enum class Input { cts, dsr };

// lines is the starting set of TIOCM bits, result both the return value and last_error. The stored
// state tells input and level together: CTS gives 3 or 2, DSR gives 1 or 0, and a refusal gives 4.
struct ReadCase {
    Input input;
    uint32_t options;
    int lines;
    int result;
    int state;
};

class ReadLine : public ModemLines, public testing::WithParamInterface<ReadCase> {};

TEST_P(ReadLine, StoresTheStateOfTheInput)
{
    const ReadCase &c = GetParam();
    open(c.options, c.lines);
    // No row expects -1, so a call that stored nothing would be noticed.
    int state = -1, result = -1;
    std::string printed = printedBy([&] {
        result = c.input == Input::cts ? rsxGetCTS(port, &state) : rsxGetDSR(port, &state);
    });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(port->last_error, c.result);
    EXPECT_EQ(state, c.state);
    EXPECT_EQ(printed, "") << "nothing is printed, not even when refused";
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReadLine,
    testing::Values(ReadCase{Input::cts, 0, TIOCM_CTS, RSX_OK, 3},
                    ReadCase{Input::cts, 0, TIOCM_DSR | TIOCM_RTS, RSX_OK, 2},
                    ReadCase{Input::dsr, 0, TIOCM_DSR, RSX_OK, 1},
                    ReadCase{Input::dsr, 0, TIOCM_CTS | TIOCM_DTR, RSX_OK, 0},
                    // Hardware flow control owns CTS; DSR still reads.
                    ReadCase{Input::cts, RSX_OPT_HW_FLOW, TIOCM_CTS, RSX_ERR_ARGUMENT, 4},
                    ReadCase{Input::dsr, RSX_OPT_HW_FLOW, TIOCM_DSR, RSX_OK, 1}));

enum class Output { rts, dtr };

// before and after are whole sets of lines, not single bits, so a call that disturbed a
// neighbouring line fails the comparison. writes is the number of changes the simulation must have
// counted, 0 for a refused call.
struct DriveCase {
    Output output;
    uint32_t options;
    int before;
    int on;
    int result;
    int after;
    int writes;
};

class DriveLine : public ModemLines, public testing::WithParamInterface<DriveCase> {};

TEST_P(DriveLine, ChangesOnlyItsOwnLine)
{
    const DriveCase &c = GetParam();
    open(c.options, c.before);
    int result = -1;
    std::string printed = printedBy([&] {
        result = c.output == Output::rts ? rsxSetRTS(port, c.on) : rsxSetDTR(port, c.on);
    });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(port->last_error, c.result);
    EXPECT_EQ(serialsim_modem_lines(port->port_fd), c.after);
    EXPECT_EQ(serialsim_modem_writes(port->port_fd), c.writes);
    EXPECT_EQ(printed, "");
}

// The second row starts with DTR, RTS and CTS, switches RTS off and must end with DTR and CTS. The
// third passes 5 to show that any nonzero value, not just 1, raises the line.
INSTANTIATE_TEST_SUITE_P(
    Table, DriveLine,
    testing::Values(DriveCase{Output::rts, 0, TIOCM_DTR, 1, RSX_OK, TIOCM_DTR | TIOCM_RTS, 1},
                    DriveCase{Output::rts, 0, TIOCM_DTR | TIOCM_RTS | TIOCM_CTS, 0, RSX_OK,
                              TIOCM_DTR | TIOCM_CTS, 1},
                    DriveCase{Output::dtr, 0, 0, 5, RSX_OK, TIOCM_DTR, 1},
                    DriveCase{Output::dtr, 0, TIOCM_RTS | TIOCM_DTR, 0, RSX_OK, TIOCM_RTS, 1},
                    // Hardware flow control owns RTS: not touched. DTR still works.
                    DriveCase{Output::rts, RSX_OPT_HW_FLOW, TIOCM_DTR, 1, RSX_ERR_ARGUMENT, TIOCM_DTR, 0},
                    DriveCase{Output::dtr, RSX_OPT_HW_FLOW, TIOCM_RTS, 1, RSX_OK, TIOCM_RTS | TIOCM_DTR, 1}));

TEST_F(ModemLines, RefusedLineRequestsLeaveStateFourWriteNothingAndReportCode21)
{
    open(0, TIOCM_CTS | TIOCM_DSR);
    serialsim_modem_break(port->port_fd);
    int state = -1;
    std::string printed = printedBy([&] {
        EXPECT_EQ(rsxGetCTS(port, &state), RSX_ERR_DEVICE);
        EXPECT_EQ(state, 4);
        // Reset, so that the next 4 must come from rsxGetDSR and is not left over from rsxGetCTS.
        state = -1;
        EXPECT_EQ(rsxGetDSR(port, &state), RSX_ERR_DEVICE);
        EXPECT_EQ(state, 4);
        EXPECT_EQ(rsxSetRTS(port, 1), RSX_ERR_DEVICE);
        EXPECT_EQ(rsxSetDTR(port, 0), RSX_ERR_DEVICE);
    });
    EXPECT_EQ(port->last_error, RSX_ERR_DEVICE);
    EXPECT_EQ(serialsim_modem_writes(port->port_fd), 0);
    // The expected lines are joined in call order, so the comparison also proves one line per
    // refused call and nothing besides.
    EXPECT_EQ(printed, reportLine("rsxGetCTS", terminal.slave, RSX_ERR_DEVICE) +
                           reportLine("rsxGetDSR", terminal.slave, RSX_ERR_DEVICE) +
                           reportLine("rsxSetRTS", terminal.slave, RSX_ERR_DEVICE) +
                           reportLine("rsxSetDTR", terminal.slave, RSX_ERR_DEVICE));
}

TEST_F(ModemLines, PseudoTerminalWithoutLinesRefusesWithCode21)
{
    open(0, 0);
    // With the simulation taken away again, the requests meet the pseudo-terminal itself, which
    // has no modem lines.
    serialsim_modem_detach(port->port_fd);
    int state = -1;
    EXPECT_EQ(printedBy([&] { EXPECT_EQ(rsxGetDSR(port, &state), RSX_ERR_DEVICE); }),
              reportLine("rsxGetDSR", terminal.slave, RSX_ERR_DEVICE));
    EXPECT_EQ(state, 4);
    EXPECT_EQ(printedBy([&] { EXPECT_EQ(rsxSetDTR(port, 1), RSX_ERR_DEVICE); }),
              reportLine("rsxSetDTR", terminal.slave, RSX_ERR_DEVICE));
}

TEST_F(ModemLines, NullStateIsRefusedWithCode13)
{
    open(0, TIOCM_CTS);
    int result = 0;
    // This refusal is printed, unlike the one under hardware flow control in the tables above,
    // which stays silent although reporting is on there too.
    EXPECT_EQ(printedBy([&] { result = rsxGetCTS(port, nullptr); }),
              reportLine("rsxGetCTS", terminal.slave, RSX_ERR_NULL));
    EXPECT_EQ(result, RSX_ERR_NULL);
    EXPECT_EQ(printedBy([&] { result = rsxGetDSR(port, nullptr); }),
              reportLine("rsxGetDSR", terminal.slave, RSX_ERR_NULL));
    EXPECT_EQ(result, RSX_ERR_NULL);
}

} // namespace
