// A port whose device is gone: a pseudo-terminal whose other side closed,
// which the kernel hangs up as it hangs up a USB adapter that is pulled
// out. Every call tells so instead of reporting a time-out or success.
#include "rsxlib.h"

#include "pseudo_terminal.h"
#include "stderr_capture.h"

#include <chrono>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Fixture with a port open on a pseudo-terminal whose far side a test closes, either directly or
// through the closer thread. RSX_OPT_REPORT makes failing calls print, so the tests compare what
// printedBy() captured with line(), besides the result and last_error.
class DeviceGone : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(openPseudoTerminal(&terminal));
        // options() is virtual and is called from here, not from a constructor, so the override of
        // a derived fixture takes effect.
        port = rsxOpenPort(terminal.slave, RSX_OPT_REPORT | options());
        ASSERT_NE(port, nullptr);
        // Long enough that a read ending early cannot be a time-out.
        ASSERT_EQ(rsxSetTimeouts(port, 100), RSX_OK);
    }
    void TearDown() override
    {
        // The thread closes the same terminal that is closed below, so it must have finished
        // first. Destroying a std::thread that is still joinable would also end the program, even
        // after a failed assertion.
        if (closer.joinable())
            closer.join();
        if (port != nullptr) {
            // Closing the port must succeed although its device is gone.
            EXPECT_EQ(rsxClosePort(port), RSX_OK);
        }
        // For a test that closed the far side this is the second call on the same terminal, so the
        // helper has to accept one that is already closed.
        closePseudoTerminal(&terminal);
    }
    // Open options a derived fixture adds to RSX_OPT_REPORT.
    virtual uint32_t options() const { return 0; }

    // Closes the far side `milliseconds` after the call, while the test
    // waits: a clock started before the call sees at least that long,
    // however late the test itself gets going.
    void closeFarSideAfter(int milliseconds)
    {
        // Call this at most once in a test: assigning to a thread that is still joinable ends the
        // program. The delay is captured by value because the function returns before the thread
        // uses it.
        closer = std::thread([this, milliseconds] {
            std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
            closePseudoTerminal(&terminal);
        });
    }
    // Builds the expected report. It is also called after the far side closed, so closing must
    // leave the path in terminal.slave readable.
    std::string line(const char *operation, int code) const
    {
        return reportLine(operation, terminal.slave, code);
    }

    PseudoTerminal terminal;
    rsx_handle *port = nullptr;
    std::thread closer;
};

TEST_F(DeviceGone, ReadBeforeAndAfterTheFarSideClosedSaysGoneAtOnce)
{
    closePseudoTerminal(&terminal);
    char buffer[8];
    // The second round shows that the state lasts: a read after the first RSX_ERR_GONE gets the
    // same answer, not a time-out.
    for (int attempt = 0; attempt < 2; ++attempt) {
        ssize_t result = 0;
        Clock::time_point start = Clock::now();
        EXPECT_EQ(printedBy([&] { result = rsxRead(port, buffer, sizeof buffer); }),
                  line("rsxRead", RSX_ERR_GONE));
        EXPECT_LT(secondsSince(start), 8.0) << "at once, not after the time-out of 10 s";
        EXPECT_EQ(result, -1);
        EXPECT_EQ(port->last_error, RSX_ERR_GONE);
    }
}

TEST_F(DeviceGone, ReadWaitingWhenTheFarSideClosesEndsWithGone)
{
    char buffer[8];
    ssize_t result = 0;
    Clock::time_point start = Clock::now();
    closeFarSideAfter(300);
    EXPECT_EQ(printedBy([&] { result = rsxRead(port, buffer, sizeof buffer); }),
              line("rsxRead", RSX_ERR_GONE));
    double seconds = secondsSince(start);
    EXPECT_GE(seconds, 0.3) << "the read waited for the close";
    EXPECT_LT(seconds, 5.0) << "and ended with it, not with the time-out of 10 s";
    EXPECT_EQ(result, -1);
    EXPECT_EQ(port->last_error, RSX_ERR_GONE);
}

TEST_F(DeviceGone, ByteAndLineReadsPassGoneOn)
{
    // rsxGetc takes the 'a', which leaves 'b' as the start of a line that never gets its end.
    // rsxGets therefore stores 'b' and is still waiting when the far side closes.
    feedPort(terminal, "ab");
    char buffer[8];
    // The filler makes visible which bytes rsxGets wrote: "b~" afterwards means one byte stored
    // and nothing behind it.
    std::memset(buffer, '~', sizeof buffer);
    ASSERT_EQ(rsxGetc(port), 'a');
    Clock::time_point start = Clock::now();
    closeFarSideAfter(300);

    int result = 0;
    EXPECT_EQ(printedBy([&] { result = rsxGets(port, buffer, sizeof buffer); }), line("rsxGets", RSX_ERR_GONE));
    EXPECT_LT(secondsSince(start), 5.0);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(port->last_error, RSX_ERR_GONE);
    EXPECT_EQ(std::string(buffer, 2), "b~") << "the byte read stays, without a terminating zero";

    // rsxGetc gives two lines, first the one of the rsxRead beneath it and then its own, while
    // rsxGets above reports just under its own name.
    EXPECT_EQ(printedBy([&] { result = rsxGetc(port); }),
              line("rsxRead", RSX_ERR_GONE) + line("rsxGetc", RSX_ERR_GONE));
    EXPECT_EQ(result, -1);
    EXPECT_EQ(port->last_error, RSX_ERR_GONE);
}

TEST_F(DeviceGone, WaitEndsWithThePortReadyAndTheReadSaysGone)
{
    rsx_handle *ports[] = {port};
    // Starts at 7, a value the call does not give, so that the 1 found later must have been
    // written by rsxWaitPorts.
    int ready[] = {7};
    int result = 0;
    Clock::time_point start = Clock::now();
    closeFarSideAfter(300);
    // The wait itself counts the hang-up as readiness, not as an error: it prints nothing, returns
    // 1 for the one ready port and leaves last_error at RSX_OK. The reason appears with the next
    // read.
    EXPECT_EQ(printedBy([&] { result = rsxWaitPorts(ports, 1, 20000, ready); }), "");
    EXPECT_LT(secondsSince(start), 5.0);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(ready[0], 1);
    EXPECT_EQ(port->last_error, RSX_OK);

    char buffer[4];
    EXPECT_EQ(printedBy([&] { EXPECT_EQ(rsxRead(port, buffer, sizeof buffer), -1); }),
              line("rsxRead", RSX_ERR_GONE));
}

TEST_F(DeviceGone, WritesKeepTheWriteCodeAndTheReadSaysGone)
{
    // A write on a gone device fails as writes always have, with code 16;
    // the read is what tells that the device is gone.
    closePseudoTerminal(&terminal);
    ssize_t result = 0;
    EXPECT_EQ(printedBy([&] { result = rsxWrite(port, "ab", 2); }), line("rsxWrite", RSX_ERR_WRITE));
    EXPECT_EQ(result, -1);
    EXPECT_EQ(port->last_error, RSX_ERR_WRITE);

    EXPECT_EQ(printedBy([&] { result = rsxPuts(port, "ab"); }), line("rsxPuts", RSX_ERR_WRITE));
    EXPECT_EQ(result, -1);
    EXPECT_EQ(port->last_error, RSX_ERR_WRITE);

    EXPECT_EQ(printedBy([&] { result = rsxPutc(port, 'a'); }),
              line("rsxWrite", RSX_ERR_WRITE) + line("rsxPutc", RSX_ERR_WRITE));
    // rsxPutc returns the error code itself, where rsxWrite and rsxPuts return -1 and leave the
    // code in last_error.
    EXPECT_EQ(result, RSX_ERR_WRITE);

    char buffer[4];
    EXPECT_EQ(printedBy([&] { result = rsxRead(port, buffer, sizeof buffer); }), line("rsxRead", RSX_ERR_GONE));
    EXPECT_EQ(result, -1);
}

// The control calls: the driver refuses their requests.
struct ControlCase {
    // Both the name expected in the report and the name of the test case, so it has to be unique
    // in the table.
    const char *operation;
    std::function<int(rsx_handle *, int *state)> call;
    bool reads; // a reading call, whose state stays 4
};

class ControlOnGoneDevice : public DeviceGone, public testing::WithParamInterface<ControlCase> {};

TEST_P(ControlOnGoneDevice, IsRefusedWithCode21)
{
    const ControlCase &c = GetParam();
    // Taken before the call, so that the check at the end can tell a kept time-out from a changed
    // one.
    const int32_t timeout = port->read_timeout;
    closePseudoTerminal(&terminal);
    // The state starts at -1, so the 4 expected from the reading calls must have been stored by
    // the failing call.
    int state = -1, result = 0;
    EXPECT_EQ(printedBy([&] { result = c.call(port, &state); }), line(c.operation, RSX_ERR_DEVICE));
    EXPECT_EQ(result, RSX_ERR_DEVICE);
    EXPECT_EQ(port->last_error, RSX_ERR_DEVICE);
    if (c.reads) {
        EXPECT_EQ(state, 4);
    }
    // The fixture set 100. After rsxSetTimeouts(p, 30) the handle holds 30 although the call
    // failed; after the other calls it still holds 100.
    EXPECT_EQ(port->read_timeout, std::string(c.operation) == "rsxSetTimeouts" ? 30 : timeout)
        << "a time-out given is kept, as when the line was never configured";
}

INSTANTIATE_TEST_SUITE_P(
    Table, ControlOnGoneDevice,
    testing::Values(
        ControlCase{"rsxSetParameters",
                    [](rsx_handle *p, int *) { return rsxSetParameters(p, RSX_SPEED_19200, RSX_BITS_8, 0); }, false},
        ControlCase{"rsxSetStopbits", [](rsx_handle *p, int *) { return rsxSetStopbits(p, 2); }, false},
        ControlCase{"rsxSetTimeouts", [](rsx_handle *p, int *) { return rsxSetTimeouts(p, 30); }, false},
        ControlCase{"rsxSetRTS", [](rsx_handle *p, int *) { return rsxSetRTS(p, 1); }, false},
        ControlCase{"rsxSetDTR", [](rsx_handle *p, int *) { return rsxSetDTR(p, 0); }, false},
        ControlCase{"rsxGetCTS", [](rsx_handle *p, int *state) { return rsxGetCTS(p, state); }, true},
        ControlCase{"rsxGetDSR", [](rsx_handle *p, int *state) { return rsxGetDSR(p, state); }, true}),
    [](const testing::TestParamInfo<ControlCase> &info) { return std::string(info.param.operation); });

// A port that reads without waiting (its descriptor stays non-blocking).
class ImmediateDeviceGone : public DeviceGone {
protected:
    // Opens the port for reads that return at once, so the test below needs no closer thread.
    uint32_t options() const override { return RSX_OPT_IMMEDIATE_READ; }
};

TEST_F(ImmediateDeviceGone, ReadSaysGoneWhereNothingWaitingFailsQuietly)
{
    char buffer[4];
    ssize_t result = 0;
    // With nothing waiting the read returns -1 as well, but prints nothing and leaves last_error
    // at RSX_OK. A caller tells the two cases apart by last_error, not by the result.
    EXPECT_EQ(printedBy([&] { result = rsxRead(port, buffer, sizeof buffer); }), "");
    EXPECT_EQ(result, -1);
    EXPECT_EQ(port->last_error, RSX_OK);

    closePseudoTerminal(&terminal);
    EXPECT_EQ(printedBy([&] { result = rsxRead(port, buffer, sizeof buffer); }), line("rsxRead", RSX_ERR_GONE));
    EXPECT_EQ(result, -1);
    EXPECT_EQ(port->last_error, RSX_ERR_GONE);
}

} // namespace
