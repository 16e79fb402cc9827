// Bytes, blocks and lines through a port, time-outs, waiting input and
// flushing.
#include "rsxlib.h"

#include "pseudo_terminal.h"
#include "serial_sim.h"
#include "stderr_capture.h"

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Each test gets a fresh pseudo terminal and a port opened on its slave side: `terminal` feeds and
// collects the bytes of the far end, `port` is the handle under test. Derived fixtures change the
// open options or add a parameter.
class Transfer : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp() keeps the test body from running, so no test works on a port
        // that did not open.
        ASSERT_TRUE(openPseudoTerminal(&terminal));
        serialsim_line_forget();
        port = rsxOpenPort(terminal.slave, options());
        ASSERT_NE(port, nullptr);
    }
    void TearDown() override
    {
        // The port is closed first, while the terminal under it still exists.
        rsxClosePort(port);
        closePseudoTerminal(&terminal);
    }
    // SetUp() runs after construction, so an override in a derived fixture decides how the port is
    // opened.
    virtual uint32_t options() const { return RSX_OPT_REPORT; }

    // Reads whatever is still queued at the port, waiting `tenths` for each read.
    std::string queued(int tenths = 2)
    {
        // The port keeps this time-out after the call, so later reads of the same test wait
        // `tenths` too.
        rsxSetTimeouts(port, tenths);
        std::string rest;
        char buffer[64];
        ssize_t n;
        // A time-out (0) or a failure (-1) ends the loop, so a call that times out waits once more
        // after the last byte.
        while ((n = rsxRead(port, buffer, sizeof buffer)) > 0)
            rest.append(buffer, static_cast<size_t>(n));
        return rest;
    }

    PseudoTerminal terminal;
    rsx_handle *port = nullptr;
};

TEST_F(Transfer, BytesGoOutAsGiven)
{
    EXPECT_EQ(rsxWrite(port, "hello", 5), 5);
    EXPECT_EQ(rsxPuts(port, "line\r\n"), 6);
    EXPECT_EQ(rsxPuts(port, ""), 0);
    EXPECT_EQ(port->last_error, RSX_OK);
    // 5 + 6 + 0 bytes: the empty string adds nothing, and CR LF arrives untranslated.
    EXPECT_EQ(collectFromPort(terminal, 11), "helloline\r\n");
}

class PutcBytes : public Transfer, public testing::WithParamInterface<std::pair<int, char>> {};

TEST_P(PutcBytes, ReturnsZeroAndSendsTheLowEightBits)
{
    EXPECT_EQ(rsxPutc(port, GetParam().first), RSX_OK);
    // Built with a count of one, so that the NUL case expects one byte and not an empty string.
    EXPECT_EQ(collectFromPort(terminal, 1), std::string(1, GetParam().second));
}

// 0x142 loses its 0x100 and leaves 0x42, 'B'; -1 leaves 0xff.
INSTANTIATE_TEST_SUITE_P(Table, PutcBytes,
                         testing::Values(std::pair<int, char>{0, '\0'}, std::pair<int, char>{'A', 'A'},
                                         std::pair<int, char>{0xff, '\xff'},
                                         std::pair<int, char>{0x142, 'B'}, std::pair<int, char>{-1, '\xff'}));

TEST_F(Transfer, ReadsTakeWhatIsThereUpToTheCount)
{
    feedPort(terminal, "0123456789\xff");
    char buffer[16] = {};
    // Eleven bytes were fed: this read takes four, rsxGetc() the fifth, and the other six must
    // still be queued.
    EXPECT_EQ(rsxRead(port, buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    EXPECT_EQ(rsxGetc(port), '4');
    EXPECT_EQ(queued(), "56789\xff");
    feedPort(terminal, "\xfe");
    // As a signed char 0xfe would be -2, and 0xff would be the -1 that stands for failure.
    EXPECT_EQ(rsxGetc(port), 0xfe) << "bytes come back as 0 to 255";
}

TEST_F(Transfer, TimeoutOfHalfASecond)
{
    ASSERT_EQ(rsxSetTimeouts(port, 5), RSX_OK);
    char buffer[8];
    std::string printed;
    // Starts at a value the time-out does not give, so the 0 below must come from the call.
    ssize_t result = 1;

    auto start = Clock::now();
    printed = printedBy([&] { result = rsxRead(port, buffer, sizeof buffer); });
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // A block read that times out gives 0 and sets last_error, but prints nothing even with
    // RSX_OPT_REPORT.
    EXPECT_EQ(result, 0);
    EXPECT_EQ(port->last_error, RSX_ERR_TIMED_OUT);
    EXPECT_EQ(printed, "");
    EXPECT_GE(seconds, 0.4);
    EXPECT_LT(seconds, 3.5) << "room for a loaded machine, well below a time-out of 5 s";

    // A byte read has no count to return, so the same time-out is -1 here, and it is reported.
    printed = printedBy([&] { result = rsxGetc(port); });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(port->last_error, RSX_ERR_TIMED_OUT);
    EXPECT_EQ(printed, reportLine("rsxGetc", terminal.slave, RSX_ERR_TIMED_OUT));

    // Filled beforehand, so the empty string below proves that the terminator was written although
    // no byte came.
    char line[8] = "xxxxxxx";
    printed = printedBy([&] { result = rsxGets(port, line, sizeof line); });
    EXPECT_EQ(result, 0);
    EXPECT_STREQ(line, "");
    EXPECT_EQ(port->last_error, RSX_OK) << "a time-out ends a line without error";
    EXPECT_EQ(printed, "");
}

// `size` is what rsxGets() is told, terminator included; `stored` is the line without its
// terminator, and `rest` what must stay queued at the port.
struct LineCase {
    const char *input;
    unsigned size;
    std::string stored;
    std::string rest;
};

class Lines : public Transfer, public testing::WithParamInterface<LineCase> {};

TEST_P(Lines, StopAtLineFeedOrFullBufferAndLeaveTheRest)
{
    const LineCase &c = GetParam();
    ASSERT_EQ(rsxSetTimeouts(port, 2), RSX_OK);
    feedPort(terminal, c.input);
    char buffer[32];
    // The filling shows which bytes rsxGets() wrote. The largest size in the table is 20, so the
    // byte after the terminator is still inside the buffer.
    std::memset(buffer, '~', sizeof buffer);
    int result = rsxGets(port, buffer, c.size);
    // The result counts the line feed but not the terminator: "abc\n" gives 4.
    EXPECT_EQ(result, static_cast<int>(c.stored.size()));
    EXPECT_EQ(std::string(buffer, c.stored.size()), c.stored);
    EXPECT_EQ(buffer[c.stored.size()], '\0');
    EXPECT_EQ(buffer[c.stored.size() + 1], '~') << "written past the line";
    EXPECT_EQ(port->last_error, RSX_OK);
    // Comes after the check of last_error, because the time-out that ends queued() sets it.
    EXPECT_EQ(queued(), c.rest);
}

// Size 4 holds three bytes and the terminator, so "abcdef\n" is cut to "abc" and "def\n" waits for
// the next call. A CR does not end a line, and "no end" is ended by the time-out.
INSTANTIATE_TEST_SUITE_P(Table, Lines,
                         testing::Values(LineCase{"abc\nnext", 10, "abc\n", "next"},
                                         LineCase{"abcdef\n", 4, "abc", "def\n"},
                                         LineCase{"xy\n", 2, "x", "y\n"},
                                         LineCase{"\n\n", 5, "\n", "\n"},
                                         LineCase{"a\rb\n", 10, "a\rb\n", ""},
                                         LineCase{"no end", 20, "no end", ""}));

// Size 1 has room for the terminator alone and size 0 not even for that; both are refused with the
// buffer left as it was.
TEST_F(Transfer, LineBufferBelowTwoBytesIsRefused)
{
    char buffer[4] = "abc";
    for (unsigned size : {0u, 1u}) {
        int result = 0;
        EXPECT_EQ(printedBy([&] { result = rsxGets(port, buffer, size); }),
                  reportLine("rsxGets", terminal.slave, RSX_ERR_ARGUMENT));
        EXPECT_EQ(result, -1);
        EXPECT_EQ(port->last_error, RSX_ERR_ARGUMENT);
        EXPECT_STREQ(buffer, "abc");
    }
}

// `operation` is the name the report line must carry, and it also names the test case.
struct NullDataCase {
    const char *operation;
    ssize_t (*call)(rsx_handle *);
};

class NullData : public Transfer, public testing::WithParamInterface<NullDataCase> {};

TEST_P(NullData, IsRefusedWithCode13)
{
    ssize_t result = 0;
    EXPECT_EQ(printedBy([&] { result = GetParam().call(port); }),
              reportLine(GetParam().operation, terminal.slave, RSX_ERR_NULL));
    EXPECT_EQ(result, -1);
    EXPECT_EQ(port->last_error, RSX_ERR_NULL);
}

// The lambdas capture nothing, so they convert to the function pointer. The cast for rsxGets()
// gives its lambda the return type the pointer needs.
INSTANTIATE_TEST_SUITE_P(
    Table, NullData,
    testing::Values(NullDataCase{"rsxWrite", [](rsx_handle *p) { return rsxWrite(p, nullptr, 3); }},
                    NullDataCase{"rsxPuts", [](rsx_handle *p) { return rsxPuts(p, nullptr); }},
                    NullDataCase{"rsxRead", [](rsx_handle *p) { return rsxRead(p, nullptr, 3); }},
                    NullDataCase{"rsxGets", [](rsx_handle *p) { return ssize_t(rsxGets(p, nullptr, 3)); }}),
    [](const testing::TestParamInfo<NullDataCase> &info) { return std::string(info.param.operation); });

TEST_F(Transfer, FailedWritesReportCode16)
{
    // A descriptor open for reading only: writes fail (a gone device gives
    // the same code, see device_gone_test).
    int readOnly = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(readOnly, 0);
    // dup2() closes the port's own descriptor and puts the read-only one under the same number, so
    // the handle needs no change and the spare can be closed.
    ASSERT_EQ(dup2(readOnly, port->port_fd), port->port_fd);
    close(readOnly);
    ssize_t result = 0;
    EXPECT_EQ(printedBy([&] { result = rsxWrite(port, "ab", 2); }),
              reportLine("rsxWrite", terminal.slave, RSX_ERR_WRITE));
    EXPECT_EQ(result, -1);
    EXPECT_EQ(port->last_error, RSX_ERR_WRITE);

    EXPECT_EQ(printedBy([&] { result = rsxPuts(port, "ab"); }),
              reportLine("rsxPuts", terminal.slave, RSX_ERR_WRITE));
    EXPECT_EQ(result, -1);

    // rsxPutc() goes through rsxWrite(), so one failure prints two lines, the inner call's first.
    // It returns the error code, where the other two return -1.
    EXPECT_EQ(printedBy([&] { result = rsxPutc(port, 'a'); }),
              reportLine("rsxWrite", terminal.slave, RSX_ERR_WRITE) +
                  reportLine("rsxPutc", terminal.slave, RSX_ERR_WRITE));
    EXPECT_EQ(result, RSX_ERR_WRITE);
}

// A port whose reads return at once.
class ImmediateTransfer : public Transfer {
protected:
    uint32_t options() const override { return RSX_OPT_REPORT | RSX_OPT_IMMEDIATE_READ; }
};

// With immediate reads an empty queue is -1, not the 0 of a time-out. last_error stays RSX_OK,
// which tells it from a real failure.
TEST_F(ImmediateTransfer, ReadWithNothingWaitingFailsQuietly)
{
    char buffer[4];
    ssize_t result = 0;
    auto start = Clock::now();
    EXPECT_EQ(printedBy([&] { result = rsxRead(port, buffer, sizeof buffer); }), "");
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 5.0)
        << "room for a loaded machine, well below the time-out of 25.5 s";
    EXPECT_EQ(result, -1);
    EXPECT_EQ(port->last_error, RSX_OK);
}

// The byte read passes the empty queue on as a failure with a report, though the code in it is
// RSX_OK.
TEST_F(ImmediateTransfer, ByteReadWithNothingWaitingReportsCode0)
{
    int result = 0;
    EXPECT_EQ(printedBy([&] { result = rsxGetc(port); }), reportLine("rsxGetc", terminal.slave, RSX_OK));
    EXPECT_EQ(result, -1);
    EXPECT_EQ(port->last_error, RSX_OK);
}

TEST_F(ImmediateTransfer, FailedLineReadKeepsTheBytesWithoutTerminator)
{
    feedPort(terminal, "ab");
    // Up to 500 waits of 10 ms, about 5 s, for both bytes to arrive: an immediate read would not
    // wait for them.
    for (int i = 0; i < 500 && rsxHaveData(port) < 2; ++i)
        usleep(10000);
    char buffer[8];
    std::memset(buffer, '~', sizeof buffer);
    int result = 0;
    EXPECT_EQ(printedBy([&] { result = rsxGets(port, buffer, sizeof buffer); }),
              reportLine("rsxGets", terminal.slave, RSX_ERR_READ));
    // The line read takes "ab", finds nothing more and fails with RSX_ERR_READ. The '~' in third
    // place shows that no terminator was added.
    EXPECT_EQ(result, -1);
    EXPECT_EQ(port->last_error, RSX_ERR_READ);
    EXPECT_EQ(std::string(buffer, 3), "ab~");
}

// With this option rsxWrite() also waits until the output has gone out, a second step that can
// fail by itself.
class SyncTransfer : public Transfer {
protected:
    uint32_t options() const override { return RSX_OPT_REPORT | RSX_OPT_SYNC_WRITE; }
};

TEST_F(SyncTransfer, FailedWaitForOutputReportsCode16WithTheWriteCount)
{
    EXPECT_EQ(rsxWrite(port, "ok", 2), 2);
    EXPECT_EQ(port->last_error, RSX_OK);

    // Makes the wait for output fail on this descriptor until the call with 0 below.
    serialsim_line_fail_drain(port->port_fd, 1);
    ssize_t result = 0;
    EXPECT_EQ(printedBy([&] { result = rsxWrite(port, "abc", 3); }),
              reportLine("rsxWrite", terminal.slave, RSX_ERR_WRITE));
    // The port had taken all three bytes before the wait failed, so the count stands and only
    // last_error tells of the failure.
    EXPECT_EQ(result, 3);
    EXPECT_EQ(port->last_error, RSX_ERR_WRITE);

    // rsxPuts never waits for the output.
    EXPECT_EQ(printedBy([&] { result = rsxPuts(port, "de"); }), "");
    EXPECT_EQ(result, 2);
    EXPECT_EQ(port->last_error, RSX_OK);
    serialsim_line_fail_drain(port->port_fd, 0);
    // 2 + 3 + 2 bytes: those of the write with the failed wait went out as well.
    EXPECT_EQ(collectFromPort(terminal, 7), "okabcde");
}

TEST_F(Transfer, WaitingInputIsCountedAndFlushed)
{
    EXPECT_EQ(rsxHaveData(port), 0);
    feedPort(terminal, "12345");
    int waiting = 0;
    // Fed bytes need a moment to reach the port, so the count is polled for about 5 s at most.
    for (int i = 0; i < 500 && (waiting = rsxHaveData(port)) < 5; ++i)
        usleep(10000);
    EXPECT_EQ(waiting, 5);
    EXPECT_EQ(rsxFlushRxQueue(port), RSX_OK);
    EXPECT_EQ(rsxHaveData(port), 0);
    EXPECT_EQ(rsxFlushTxQueue(port), RSX_OK);

    // New input after the flush shows that only the waiting bytes were dropped and the port still
    // receives.
    feedPort(terminal, "67");
    for (int i = 0; i < 500 && (waiting = rsxHaveData(port)) < 2; ++i)
        usleep(10000);
    EXPECT_EQ(waiting, 2);
    EXPECT_EQ(queued(), "67");
}

} // namespace
