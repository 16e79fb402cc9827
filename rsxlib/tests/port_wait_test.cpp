// Waiting on several ports: pseudo-terminals whose far ends send or stay
// silent, time-outs kept through signals, and the calls the wait refuses.
#include "rsxlib.h"

#include "pseudo_terminal.h"
#include "stderr_capture.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Room for a loaded machine and the emulator above a time-out: generous,
// as what is checked is that a wait ends and that it is not cut short,
// not how fast the machine is (a time-out taken in the wrong unit would
// still be ten or a thousand times too long).
constexpr long SLACK_MS = 3000;
constexpr int PORTS = 2;

long msSince(Clock::time_point start)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

class WaitPorts : public testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < PORTS; ++i) {
            ASSERT_TRUE(openPseudoTerminal(&terminals[i]));
            ports[i] = rsxOpenPort(terminals[i].slave, RSX_OPT_REPORT);
            ASSERT_NE(ports[i], nullptr);
        }
    }
    void TearDown() override
    {
        for (int i = 0; i < PORTS; ++i) {
            rsxClosePort(ports[i]);
            closePseudoTerminal(&terminals[i]);
        }
    }
    // Waits on both ports; the result, with `ready` as the call left it.
    int wait(int timeoutMs)
    {
        ready[0] = ready[1] = 7;
        return rsxWaitPorts(ports, PORTS, timeoutMs, ready);
    }

    PseudoTerminal terminals[PORTS];
    rsx_handle *ports[PORTS] = {};
    int ready[PORTS] = {};
};

TEST_F(WaitPorts, SilenceLastsTheWholeTimeOut)
{
    Clock::time_point start = Clock::now();
    EXPECT_EQ(wait(300), 0);
    long took = msSince(start);
    EXPECT_GE(took, 300);
    EXPECT_LT(took, 300 + SLACK_MS);
    EXPECT_EQ(ready[0], 0);
    EXPECT_EQ(ready[1], 0);
    EXPECT_EQ(ports[0]->last_error, RSX_OK);

    start = Clock::now();
    EXPECT_EQ(wait(0), 0) << "a time-out of 0 only looks";
    EXPECT_LT(msSince(start), SLACK_MS);
}

TEST_F(WaitPorts, TellsWhichPortsHaveInput)
{
    feedPort(terminals[1], "x");
    EXPECT_EQ(wait(5000), 1);
    EXPECT_EQ(ready[0], 0);
    EXPECT_EQ(ready[1], 1);

    // The pseudo-terminal passes bytes on a moment after they were
    // written, while port 1 is ready at once: asked until both are.
    feedPort(terminals[0], "yz");
    int count = 0;
    for (int tries = 0; tries < 3000 && (count = wait(5000)) == 1; ++tries)
        usleep(1000);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(ready[0], 1);
    EXPECT_EQ(ready[1], 1);

    // Input read is no longer waiting.
    char bytes[4];
    EXPECT_EQ(rsxRead(ports[0], bytes, sizeof bytes), 2);
    EXPECT_EQ(rsxRead(ports[1], bytes, sizeof bytes), 1);
    EXPECT_EQ(wait(50), 0);
}

// The input comes 150 ms after the clock starts, whenever the wait itself
// begins: a wait that ends sooner did not wait for it.
TEST_F(WaitPorts, InputArrivingEndsTheWait)
{
    Clock::time_point start = Clock::now();
    std::thread sender([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        feedPort(terminals[0], "late");
    });
    int result = wait(30000);
    long took = msSince(start);
    sender.join();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(ready[0], 1);
    EXPECT_EQ(ready[1], 0);
    EXPECT_GE(took, 150);
    EXPECT_LT(took, 150 + SLACK_MS);
}

void ignoreAlarm(int) {}

TEST_F(WaitPorts, SignalsDoNotShortenTheTimeOut)
{
    struct sigaction action = {};
    struct sigaction previous = {};
    action.sa_handler = ignoreAlarm; // no SA_RESTART: the wait is interrupted
    ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);
    itimerval every50ms = {{0, 50000}, {0, 50000}};
    itimerval off = {};
    setitimer(ITIMER_REAL, &every50ms, nullptr);
    Clock::time_point start = Clock::now();
    int result = wait(400);
    long took = msSince(start);
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &previous, nullptr);
    EXPECT_EQ(result, 0);
    EXPECT_GE(took, 400);
    EXPECT_LT(took, 400 + SLACK_MS);
}

TEST_F(WaitPorts, PortWhoseFarEndHungUpIsReady)
{
    closePseudoTerminal(&terminals[1]);
    EXPECT_EQ(wait(5000), 1);
    EXPECT_EQ(ready[0], 0);
    EXPECT_EQ(ready[1], 1);
}

TEST_F(WaitPorts, ClosedDescriptorFailsTheWait)
{
    // A descriptor number far above those the test opens meanwhile.
    int open = ports[1]->port_fd;
    ports[1]->port_fd = fcntl(open, F_DUPFD_CLOEXEC, 500);
    ASSERT_GE(ports[1]->port_fd, 500);
    close(ports[1]->port_fd);
    std::string printed = printedBy([&] { EXPECT_EQ(wait(100), -1); });
    EXPECT_EQ(printed, reportLine("rsxWaitPorts", terminals[1].slave, RSX_ERR_DEVICE));
    EXPECT_EQ(ports[0]->last_error, RSX_OK);
    EXPECT_EQ(ports[1]->last_error, RSX_ERR_DEVICE);
    EXPECT_EQ(ready[0], 0);
    EXPECT_EQ(ready[1], 0);
    ports[1]->port_fd = open;
}

// As many handles as a small fixed table holds and more: 15, 16 and 40
// ports, the last one given twice (16, 17 and 41 handles); above 16 the
// wait's table comes from the heap, which the sanitizers watch for a
// write past its end and for not being given back, also when the wait
// fails.
class ManyPorts : public testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        terminals.resize(static_cast<size_t>(GetParam()));
        for (PseudoTerminal &terminal : terminals) {
            ASSERT_TRUE(openPseudoTerminal(&terminal));
            handles.push_back(rsxOpenPort(terminal.slave, RSX_OPT_REPORT));
            ASSERT_NE(handles.back(), nullptr);
        }
        handles.push_back(handles.back());
    }
    void TearDown() override
    {
        if (!handles.empty())
            handles.pop_back();
        for (rsx_handle *handle : handles)
            rsxClosePort(handle);
        for (PseudoTerminal &terminal : terminals)
            closePseudoTerminal(&terminal);
    }
    int wait(int timeoutMs)
    {
        std::fill(ready.begin(), ready.end(), 7);
        return rsxWaitPorts(handles.data(), static_cast<int>(handles.size()), timeoutMs, ready.data());
    }

    std::vector<PseudoTerminal> terminals;
    std::vector<rsx_handle *> handles;
    std::vector<int> ready;
};

// Input on the last port and on one in the middle.
TEST_P(ManyPorts, TellsWhichHaveInput)
{
    const int middle = GetParam() / 2;
    ready.assign(handles.size(), 7);
    EXPECT_EQ(wait(0), 0);
    EXPECT_EQ(ready, std::vector<int>(handles.size(), 0));

    feedPort(terminals[static_cast<size_t>(middle)], "m");
    feedPort(terminals.back(), "z");
    std::vector<int> expected(handles.size(), 0);
    expected[static_cast<size_t>(middle)] = 1;
    expected[handles.size() - 2] = 1;
    expected[handles.size() - 1] = 1;
    // Both bytes may take a moment to arrive.
    for (int tries = 0; tries < 100; ++tries) {
        if (wait(30000) == 3)
            break;
        usleep(10000);
    }
    EXPECT_EQ(ready, expected);
    for (rsx_handle *handle : handles)
        EXPECT_EQ(handle->last_error, RSX_OK);
}

// A closed descriptor in the middle, while the last port has input: the
// wait fails on that port alone and tells no port ready.
TEST_P(ManyPorts, ClosedDescriptorAmongThemFailsTheWait)
{
    const size_t middle = static_cast<size_t>(GetParam() / 2);
    rsx_handle *closed = handles[middle];
    // A descriptor number far above those the test opens meanwhile.
    const int open = closed->port_fd;
    closed->port_fd = fcntl(open, F_DUPFD_CLOEXEC, 500);
    ASSERT_GE(closed->port_fd, 500);
    close(closed->port_fd);
    feedPort(terminals.back(), "z");
    ready.assign(handles.size(), 7);
    std::string printed = printedBy([&] { EXPECT_EQ(wait(100), -1); });
    closed->port_fd = open;
    EXPECT_EQ(printed, reportLine("rsxWaitPorts", terminals[middle].slave, RSX_ERR_DEVICE));
    EXPECT_EQ(ready, std::vector<int>(handles.size(), 0));
    for (rsx_handle *handle : handles)
        EXPECT_EQ(handle->last_error, handle == closed ? RSX_ERR_DEVICE : RSX_OK);
}

INSTANTIATE_TEST_SUITE_P(Counts, ManyPorts, testing::Values(15, 16, 40));

struct RefusedCase {
    const char *name;
    bool nullHandles;
    bool nullReady;
    int count;
    bool nullAmongThem;
    int code;
};

class WaitRefused : public WaitPorts, public testing::WithParamInterface<RefusedCase> {};

TEST_P(WaitRefused, ReportsWithoutHandle)
{
    const RefusedCase &c = GetParam();
    rsx_handle *handles[PORTS] = {ports[0], c.nullAmongThem ? nullptr : ports[1]};
    int marks[PORTS] = {7, 7};
    std::string printed = printedBy([&] {
        EXPECT_EQ(rsxWaitPorts(c.nullHandles ? nullptr : handles, c.count, 100, c.nullReady ? nullptr : marks),
                  -1);
    });
    EXPECT_EQ(printed, reportLine("rsxWaitPorts", c.code));
    if (!c.nullReady && c.count == PORTS) {
        EXPECT_EQ(marks[0], 0);
        EXPECT_EQ(marks[1], 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, WaitRefused,
                         testing::Values(RefusedCase{"NullHandles", true, false, PORTS, false, RSX_ERR_NULL},
                                         RefusedCase{"NullReady", false, true, PORTS, false, RSX_ERR_NULL},
                                         RefusedCase{"NoPort", false, false, 0, false, RSX_ERR_ARGUMENT},
                                         RefusedCase{"NegativeCount", false, false, -1, false, RSX_ERR_ARGUMENT},
                                         RefusedCase{"NullHandleAmongThem", false, false, PORTS, true,
                                                     RSX_ERR_HANDLE}),
                         [](const testing::TestParamInfo<RefusedCase> &info) { return std::string(info.param.name); });

} // namespace
