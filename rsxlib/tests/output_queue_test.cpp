// The output queue count. A pseudo-terminal hands every byte on at once,
// so its queue is empty even while the far end reads nothing; the counts
// of real drivers are checked in the test bed.
#include "rsxlib.h"

#include "pseudo_terminal.h"
#include "stderr_capture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

TEST(OutputQueue, PseudoTerminalShowsNothingQueued)
{
    PseudoTerminal terminal;
    ASSERT_TRUE(openPseudoTerminal(&terminal));
    rsx_handle *port = rsxOpenPort(terminal.slave, RSX_OPT_REPORT);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(rsxPendingOutput(port), 0);
    ASSERT_EQ(rsxWrite(port, "unread by the far end", 21), 21);
    EXPECT_EQ(rsxPendingOutput(port), 0);
    EXPECT_EQ(port->last_error, RSX_OK);
    EXPECT_EQ(collectFromPort(terminal, 21), "unread by the far end");

    // A descriptor that is no terminal cannot tell.
    int file = open("/dev/null", O_RDWR | O_CLOEXEC);
    ASSERT_GE(file, 0);
    ASSERT_EQ(dup2(file, port->port_fd), port->port_fd);
    close(file);
    std::string printed = printedBy([&] { EXPECT_EQ(rsxPendingOutput(port), -1); });
    EXPECT_EQ(port->last_error, RSX_ERR_DEVICE);
    EXPECT_EQ(printed, reportLine("rsxPendingOutput", terminal.slave, RSX_ERR_DEVICE));
    rsxClosePort(port);
    closePseudoTerminal(&terminal);
}

// Input waiting to be read is the other queue: it is not counted here.
TEST(OutputQueue, InputWaitingIsNotCounted)
{
    PseudoTerminal terminal;
    ASSERT_TRUE(openPseudoTerminal(&terminal));
    rsx_handle *port = rsxOpenPort(terminal.slave, RSX_OPT_REPORT);
    ASSERT_NE(port, nullptr);
    feedPort(terminal, "12345");
    int waiting = 0;
    for (int i = 0; i < 500 && (waiting = rsxHaveData(port)) < 5; ++i)
        usleep(10000);
    ASSERT_EQ(waiting, 5);
    EXPECT_EQ(rsxPendingOutput(port), 0);
    EXPECT_EQ(port->last_error, RSX_OK);
    EXPECT_EQ(rsxHaveData(port), 5) << "the input is still waiting";
    rsxClosePort(port);
    closePseudoTerminal(&terminal);
}

TEST(OutputQueue, NullHandleIsReported)
{
    std::string printed = printedBy([] { EXPECT_EQ(rsxPendingOutput(nullptr), -1); });
    EXPECT_EQ(printed, reportLine("rsxPendingOutput", RSX_ERR_HANDLE));
}

} // namespace
