// Ports on another machine: the library against a real ser2net serving a
// pseudo-terminal of the test, and against a fake server for what a real
// one never does. What reaches the pseudo-terminal is read back from it;
// character size and parity, which a pseudo-terminal keeps at 8N1, are
// checked in what the fake server was asked.
#include "fake_terminal_server.h"
#include "line_readback.h"
#include "network/network_stream.h"
#include "pseudo_terminal.h"
#include "rsxlib.h"
#include "ser2net_server.h"
#include "stderr_capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <memory>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::string_literals;
using Clock = std::chrono::steady_clock;

// The steady clock never goes back or jumps when the system time is set, so the lower and upper
// bounds in the tests hold regardless.
double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// 1 MiB with every byte value, runs of 0xFF, CR LF and CR NUL.
std::string transferPattern()
{
    std::string pattern;
    // The start value is fixed, so each run sends the same bytes and a difference can be
    // reproduced.
    uint32_t state = 2217;
    // One round adds 256 + 8 + 3000 = 3264 bytes. After 322 rounds the string holds 1051008 bytes,
    // and the resize below cuts the 2432 that are too many.
    while (pattern.size() < (1u << 20)) {
        for (int value = 0; value < 256; ++value)
            pattern += char(value);
        // The zero byte is added as a char, because a plain string literal would end at it.
        // Together with the value 255 just before, this makes a run of four 0xFF.
        pattern += "\xff\xff\xff\r\n\r"s + '\0' + "\xff";
        for (int count = 0; count < 3000; ++count) {
            // The unsigned product wraps at 32 bits, which is well defined. The top byte is used
            // because the low bits of such a generator repeat after short periods.
            state = state * 1103515245u + 12345u;
            pattern += char(state >> 24);
        }
    }
    pattern.resize(1u << 20);
    return pattern;
}

// Reads `count` bytes from the pty's master, waiting at most `seconds`
// without progress.
std::string drainMaster(int master, size_t count, int seconds)
{
    std::string received;
    char buffer[65536];
    while (received.size() < count) {
        // The wait starts anew for each piece, so a slow but steady transfer is not cut off. On a
        // time-out or a failed read the caller gets what has arrived so far and has to compare the
        // length itself.
        pollfd wait{master, POLLIN, 0};
        if (poll(&wait, 1, seconds * 1000) <= 0)
            break;
        // The read takes whatever is there, up to the buffer's size, so the result can be longer
        // than count when more bytes are waiting.
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        received.append(buffer, static_cast<size_t>(n));
    }
    return received;
}

// Waits until the pty's settings satisfy `check`, at most 5 s: ser2net
// may apply a setting a moment after its reply.
template <typename Check>
LineReadback settleLine(int master, Check check)
{
    LineReadback line;
    for (int waited = 0; waited < 5000; waited += 10) {
        // A failed read counts as not settled yet and is tried again. If the check never holds,
        // the last settings are returned all the same, so callers test the result again and a
        // failure shows the value that was really found.
        if (readLineSettings(master, &line) && check(line))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return line;
}

// The test stands at both ends of one line: port_ reaches ser2net over the network, ser2net holds
// the slave of pty_, and the master of pty_ plays the attached device. What the library sends or
// sets can therefore be checked at the master, and bytes fed there come back through the library.
class Ser2netPort : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip here keeps the test body from running, but TearDown still runs. It can then meet
        // a server that was never started and a null port_.
        if (!openPseudoTerminal(&pty_))
            GTEST_SKIP() << "no pseudo-terminal";
        std::string why;
        if (!startSer2net(pty_.slave, &server_, &why))
            GTEST_SKIP() << why;
        address_ = ser2netAddress(server_);
    }

    void TearDown() override
    {
        // The order goes from the client inwards: the port is closed while its server still runs,
        // then the server stops, and the terminal it serves goes last. A test that closes the port
        // itself must set port_ to null, or it would be closed twice.
        if (port_ != nullptr)
            rsxClosePort(port_);
        stopSer2net(&server_);
        closePseudoTerminal(&pty_);
    }

    rsx_handle *open(uint32_t options = RSX_OPT_REPORT)
    {
        // The fixture remembers a single handle. A test that opens again has to close the earlier
        // one first, because the assignment here would lose it.
        port_ = rsxOpenPort(address_.c_str(), options);
        return port_;
    }

    // Whether the pty's settings can be read back with any speed; an
    // emulator without the kernel's termios2 requests cannot.
    bool canReadBack()
    {
        LineReadback line;
        return readLineSettings(pty_.master, &line);
    }

    PseudoTerminal pty_;
    Ser2netServer server_;
    std::string address_;
    rsx_handle *port_ = nullptr;
};

TEST_F(Ser2netPort, OpensAtDefaultSettingsAndTakesNoLock)
{
    if (!canReadBack())
        GTEST_SKIP() << "the pty's settings cannot be read back here (no termios2 requests under the emulator)";
    // The lock file is asked for so that lock_held staying 0 says something: the option is
    // accepted on a network port and has no effect there.
    ASSERT_NE(open(RSX_OPT_REPORT | RSX_OPT_LOCKFILE), nullptr);
    EXPECT_EQ(rsxQueryLastError(port_), RSX_OK);
    EXPECT_EQ(port_->lock_held, 0);
    EXPECT_EQ(port_->configured, 1);
    EXPECT_EQ(port_->read_timeout, 600);
    // The device name keeps the first 25 characters of an address. The expected report lines in
    // the tests below cut the address at the same place.
    EXPECT_EQ(std::string(rsxQueryDeviceName(port_)), address_.substr(0, 25));
    EXPECT_GE(rsxQueryFileHandle(port_), 0);
    LineReadback line = settleLine(pty_.master, [](const LineReadback &l) { return l.outputSpeed == 9600; });
    EXPECT_EQ(line.outputSpeed, 9600u);
    EXPECT_EQ(rsxGetSpeed(port_), 9600);
}

TEST_F(Ser2netPort, SpeedsStopBitsAndFlowControlReachThePort)
{
    if (!canReadBack())
        GTEST_SKIP() << "the pty's settings cannot be read back here (no termios2 requests under the emulator)";
    ASSERT_NE(open(), nullptr);
    // rsxSetParameters takes a code for the speed, whereas rsxSetSpeed in the loop below takes
    // bits per second. Both have to end in the same setting at the terminal.
    ASSERT_EQ(rsxSetParameters(port_, RSX_SPEED_115200, RSX_BITS_8, RSX_PARITY_NONE), RSX_OK);
    EXPECT_EQ(settleLine(pty_.master, [](const LineReadback &l) { return l.outputSpeed == 115200; }).outputSpeed,
              115200u);
    // 250000 and 31250 have no speed constant in termios, so these two show that arbitrary rates
    // get through as well. The list also goes down again, from 921600 to 1200, so a speed left
    // from the step before cannot pass for the new one.
    for (long speed : {250000L, 31250L, 921600L, 1200L, 3000000L}) {
        ASSERT_EQ(rsxSetSpeed(port_, speed), RSX_OK) << speed;
        LineReadback line = settleLine(pty_.master, [speed](const LineReadback &l) {
            return l.outputSpeed == static_cast<unsigned long>(speed);
        });
        EXPECT_EQ(line.outputSpeed, static_cast<unsigned long>(speed));
        EXPECT_EQ(line.inputSpeed, static_cast<unsigned long>(speed));
        EXPECT_EQ(rsxGetSpeed(port_), speed);
    }

    ASSERT_EQ(rsxSetStopbits(port_, 2), RSX_OK);
    EXPECT_TRUE(settleLine(pty_.master, [](const LineReadback &l) { return l.twoStopBits; }).twoStopBits);
    ASSERT_EQ(rsxSetStopbits(port_, 1), RSX_OK);
    // The check waits for the flag to go away. Waiting for it to be set would succeed at once on
    // the old state, before the server has applied the change.
    EXPECT_FALSE(settleLine(pty_.master, [](const LineReadback &l) { return !l.twoStopBits; }).twoStopBits);
    EXPECT_EQ(rsxSetStopbits(port_, 3), RSX_ERR_ARGUMENT);

    ASSERT_EQ(rsxSetFlowControl(port_, RSX_FLOW_RTS_CTS), RSX_OK);
    EXPECT_TRUE(settleLine(pty_.master, [](const LineReadback &l) { return l.hardwareFlow; }).hardwareFlow);
    EXPECT_TRUE(port_->options & RSX_OPT_HW_FLOW);
    // Choosing XON/XOFF has to end RTS/CTS too. The wait looks for software flow control alone,
    // and the same reading then shows that hardware flow control is off.
    ASSERT_EQ(rsxSetFlowControl(port_, RSX_FLOW_XON_XOFF), RSX_OK);
    LineReadback line = settleLine(pty_.master, [](const LineReadback &l) { return l.softwareFlow; });
    EXPECT_TRUE(line.softwareFlow);
    EXPECT_FALSE(line.hardwareFlow);
    ASSERT_EQ(rsxSetFlowControl(port_, RSX_FLOW_NONE), RSX_OK);
    line = settleLine(pty_.master, [](const LineReadback &l) { return !l.softwareFlow && !l.hardwareFlow; });
    EXPECT_FALSE(line.softwareFlow);
    EXPECT_FALSE(line.hardwareFlow);
    // The options of the handle follow the flow control in force, because rsxGetCTS and rsxSetRTS
    // are refused while the hardware flag is set.
    EXPECT_EQ(port_->options & (RSX_OPT_HW_FLOW | RSX_OPT_SW_FLOW), 0u);
}

TEST_F(Ser2netPort, AMebibyteGoesEachWayExactly)
{
    ASSERT_NE(open(), nullptr);
    const std::string pattern = transferPattern();

    // Writing needs its own thread: a mebibyte is more than the socket and terminal buffers are
    // sure to hold, so the writer may block until this thread drains the master.
    std::thread writer([&] {
        // The pattern is exactly 256 blocks of 4096 bytes, so the fixed length never runs past its
        // end.
        for (size_t at = 0; at < pattern.size(); at += 4096)
            ASSERT_EQ(rsxWrite(port_, pattern.data() + at, 4096), 4096);
    });
    std::string arrived = drainMaster(pty_.master, pattern.size(), 30);
    writer.join();
    EXPECT_EQ(arrived.size(), pattern.size());
    // The strings are compared inside EXPECT_TRUE, so a failure prints the message and not two
    // mebibytes of data.
    EXPECT_TRUE(arrived == pattern) << "client to port differs";

    std::thread feeder([&] { feedPort(pty_, pattern); });
    std::string received;
    std::vector<char> buffer(5000);
    // A read may return less than the buffer holds, so the pieces are added up until the whole
    // pattern is there. A time-out or an error ends the loop, and the size check below then tells
    // how far it got.
    while (received.size() < pattern.size()) {
        ssize_t n = rsxRead(port_, buffer.data(), buffer.size());
        if (n <= 0)
            break;
        received.append(buffer.data(), static_cast<size_t>(n));
    }
    feeder.join();
    EXPECT_EQ(received.size(), pattern.size());
    EXPECT_TRUE(received == pattern) << "port to client differs";
}

TEST_F(Ser2netPort, ReadsLinesBytesAndTimeOutsAsALocalPort)
{
    ASSERT_NE(open(RSX_OPT_REPORT), nullptr);
    // Time-outs are given in tenths of a second, so 5 means half a second. That is why the empty
    // read further down must last at least 0.45 s.
    ASSERT_EQ(rsxSetTimeouts(port_, 5), RSX_OK);
    feedPort(pty_, "abc\ndefghi\n\xff\r\n");
    char line[16];
    EXPECT_EQ(rsxGets(port_, line, sizeof line), 4);
    EXPECT_STREQ(line, "abc\n");
    // A buffer of 4 has room for three characters and the closing zero. The line is cut to "def",
    // and the rest, "ghi" with its newline, must stay for the next call.
    EXPECT_EQ(rsxGets(port_, line, 4), 3);
    EXPECT_STREQ(line, "def");
    EXPECT_EQ(rsxGets(port_, line, sizeof line), 4);
    EXPECT_STREQ(line, "ghi\n");
    // The byte 0xFF comes back as 255 and so stays distinct from -1, which rsxGetc returns when it
    // fails.
    EXPECT_EQ(rsxGetc(port_), 0xff);
    // Of the 14 bytes fed in, the last two, CR and LF, are still to be read. They may yet be on
    // their way through ser2net, so the count is polled before it is checked.
    for (int waited = 0; rsxHaveData(port_) < 2 && waited < 5000; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(rsxHaveData(port_), 2);
    char pair[2];
    EXPECT_EQ(rsxRead(port_, pair, 2), 2);
    EXPECT_EQ(std::string(pair, 2), "\r\n");

    auto start = Clock::now();
    // A time-out shows differently in each call: rsxRead returns 0 and prints nothing, rsxGetc
    // returns -1 and prints its report line, and rsxGets returns 0 and leaves an empty string.
    std::string printed = printedBy([&] { EXPECT_EQ(rsxRead(port_, pair, 2), 0); });
    EXPECT_GE(secondsSince(start), 0.45);
    EXPECT_EQ(rsxQueryLastError(port_), RSX_ERR_TIMED_OUT);
    EXPECT_EQ(printed, "");
    printed = printedBy([&] { EXPECT_EQ(rsxGetc(port_), -1); });
    EXPECT_EQ(printed, reportLine("rsxGetc", port_->device_path, RSX_ERR_TIMED_OUT));
    EXPECT_EQ(rsxGets(port_, line, sizeof line), 0);
    EXPECT_STREQ(line, "");

    EXPECT_EQ(rsxPuts(port_, "out\n"), 4);
    EXPECT_EQ(rsxPutc(port_, 0xff), RSX_OK);
    // Four characters and one 0xFF make five bytes at the device. The doubling that 0xFF needs on
    // the network connection must not be visible here.
    EXPECT_EQ(collectFromPort(pty_, 5), "out\n\xff");
    EXPECT_EQ(rsxPendingOutput(port_), 0);
}

TEST_F(Ser2netPort, ImmediateReadsReturnAtOnce)
{
    ASSERT_NE(open(RSX_OPT_IMMEDIATE_READ), nullptr);
    char byte;
    auto start = Clock::now();
    // An immediate read that finds nothing returns -1 but leaves RSX_OK as the last error. A
    // caller tells "no data yet" from a real failure by that code alone.
    EXPECT_EQ(rsxRead(port_, &byte, 1), -1);
    EXPECT_EQ(rsxQueryLastError(port_), RSX_OK);
    EXPECT_LT(secondsSince(start), 1.0);
    feedPort(pty_, "z");
    ssize_t got = -1;
    // The byte has to pass the terminal, ser2net and the socket first, so the read is repeated for
    // up to 5 s, with -1 as the normal answer until then.
    for (int waited = 0; got != 1 && waited < 5000; waited += 10) {
        got = rsxRead(port_, &byte, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(got, 1);
    EXPECT_EQ(byte, 'z');
}

TEST_F(Ser2netPort, FlushesDiscardWhatWaitsOnEitherSide)
{
    ASSERT_NE(open(), nullptr);
    ASSERT_EQ(rsxSetTimeouts(port_, 5), RSX_OK);
    feedPort(pty_, "stale input");
    // All 11 bytes must have arrived before the flush. One still under way would come in
    // afterwards and stand in front of "fresh".
    for (int waited = 0; rsxHaveData(port_) < 11 && waited < 5000; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(rsxHaveData(port_), 11);
    EXPECT_EQ(rsxFlushRxQueue(port_), RSX_OK);
    EXPECT_EQ(rsxHaveData(port_), 0);
    feedPort(pty_, "fresh");
    char buffer[32];
    ssize_t got = rsxRead(port_, buffer, sizeof buffer);
    ASSERT_GT(got, 0);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(got)), "fresh");

    // ser2net flushes both of the pty's queues; what the pty had already
    // passed to its master is out of reach, so only the answer is seen here.
    auto start = Clock::now();
    // The upper limit lies below the 3 s after which an unanswered request is given up, so a pass
    // means that the server's answer really came.
    EXPECT_EQ(rsxFlushTxQueue(port_), RSX_OK);
    EXPECT_LT(secondsSince(start), 2.5);
    ASSERT_EQ(rsxPuts(port_, "fresh"), 5);
    EXPECT_EQ(collectFromPort(pty_, 5), "fresh");
}

TEST_F(Ser2netPort, BreaksAndModemLinesNeverHang)
{
    ASSERT_NE(open(RSX_OPT_REPORT), nullptr);
    auto start = Clock::now();
    EXPECT_EQ(rsxSendBreak(port_, 100), RSX_OK);
    double breakSeconds = secondsSince(start);
    // The call lasts as long as the break itself, 100 ms, with 10 ms allowed for the clock. The
    // upper limit shows that no unanswered request was waited for.
    EXPECT_GE(breakSeconds, 0.09);
    EXPECT_LT(breakSeconds, 2.5);
    // ser2net on a pseudo-terminal answers no DTR or RTS request: the
    // calls do not wait for one.
    start = Clock::now();
    EXPECT_EQ(rsxSetDTR(port_, 1), RSX_OK);
    EXPECT_EQ(rsxSetRTS(port_, 0), RSX_OK);
    EXPECT_LT(secondsSince(start), 2.5);
    // Its modem-state notice says 0: no line asserted.
    int cts = -1, dsr = -1;
    EXPECT_EQ(rsxGetCTS(port_, &cts), RSX_OK);
    EXPECT_EQ(rsxGetDSR(port_, &dsr), RSX_OK);
    EXPECT_EQ(cts, 2);
    EXPECT_EQ(dsr, 0);
    // Once hardware flow control is on, CTS and RTS belong to it. The same calls that worked above
    // are now refused, and the state becomes 4.
    ASSERT_EQ(rsxSetFlowControl(port_, RSX_FLOW_RTS_CTS), RSX_OK);
    EXPECT_EQ(rsxGetCTS(port_, &cts), RSX_ERR_ARGUMENT);
    EXPECT_EQ(cts, 4);
    EXPECT_EQ(rsxSetRTS(port_, 1), RSX_ERR_ARGUMENT);
    // The port still works after all of it.
    feedPort(pty_, "alive");
    char buffer[8];
    ssize_t got = rsxRead(port_, buffer, sizeof buffer);
    ASSERT_GT(got, 0);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(got)), "alive");
}

TEST_F(Ser2netPort, WaitsOnLocalAndNetworkPortsTogether)
{
    ASSERT_NE(open(), nullptr);
    PseudoTerminal local;
    ASSERT_TRUE(openPseudoTerminal(&local));
    rsx_handle *localPort = rsxOpenPort(local.slave, RSX_OPT_REPORT);
    ASSERT_NE(localPort, nullptr);
    // The entries of ready match those of ports by index: 0 is the local port, 1 the network port.
    rsx_handle *ports[] = {localPort, port_};
    int ready[2] = {-1, -1};

    // With nothing to read, the wait runs out after 200 ms and returns 0, the number of ready
    // ports. Both entries are still written, which the starting value -1 makes visible.
    EXPECT_EQ(rsxWaitPorts(ports, 2, 200, ready), 0);
    EXPECT_EQ(ready[0], 0);
    EXPECT_EQ(ready[1], 0);

    feedPort(pty_, "n");
    EXPECT_EQ(rsxWaitPorts(ports, 2, 5000, ready), 1);
    EXPECT_EQ(ready[0], 0);
    EXPECT_EQ(ready[1], 1);
    // Data already taken from the socket counts without waiting.
    EXPECT_EQ(rsxWaitPorts(ports, 2, 0, ready), 1);
    EXPECT_EQ(ready[1], 1);
    // Taking the byte makes the network port idle again. Without this, the next wait would find
    // two ready ports instead of the local one alone.
    EXPECT_EQ(rsxGetc(port_), 'n');

    feedPort(local, "l");
    EXPECT_EQ(rsxWaitPorts(ports, 2, 5000, ready), 1);
    EXPECT_EQ(ready[0], 1);
    EXPECT_EQ(ready[1], 0);
    rsxClosePort(localPort);
    closePseudoTerminal(&local);
}

// Python's serial package as the reference client: runs it on the port
// with the same settings and reads the pty back while it is connected.
struct ReferenceClient {
    pid_t pid = -1;
    // The test's ends of two pipes: toClient leads to the client's standard input, fromClient
    // comes from its standard output. The value -1 means that nothing was opened.
    int toClient = -1;
    int fromClient = -1;
};

const char *referencePython()
{
    static const char *const candidates[] = {"/usr/bin/python3", "/usr/local/bin/python3"};
    for (const char *path : candidates) {
        // Finding the interpreter is not enough, so the import itself is tried, and the shell's
        // status is 0 only if it worked. The paths are absolute because execl, used later, does
        // not search PATH.
        std::string check = std::string(path) + " -c 'import serial.rfc2217' 2>/dev/null";
        if (access(path, X_OK) == 0 && std::system(check.c_str()) == 0)
            return path;
    }
    return nullptr;
}

bool startReference(const char *python, const std::string &address, long speed, int stops, int flow,
                    ReferenceClient *client)
{
    // The script opens the port with the given settings, prints "ready" and then blocks on its
    // input, so the connection stays up while the terminal is read back. ign_set_control lets it
    // go on without answers to its control requests, which ser2net does not give for DTR and RTS
    // here. The flow argument is compared with 1 for RTS/CTS and 2 for XON/XOFF, so it has to
    // match the library's constants.
    std::string script =
        "import serial, sys\n"
        "port = serial.serial_for_url(sys.argv[1] + '?ign_set_control', baudrate=int(sys.argv[2]),\n"
        "    stopbits=int(sys.argv[3]), rtscts=sys.argv[4] == '1', xonxoff=sys.argv[4] == '2', timeout=1)\n"
        "print('ready', flush=True)\n"
        "sys.stdin.readline()\n"
        "port.close()\n";
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0)
        return false;
    client->pid = fork();
    if (client->pid == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        // The child gives up the test's ends. If it kept the writing end of its own input open, it
        // would never see the end of that input after the test has closed it.
        close(in[1]);
        close(out[0]);
        execl(python, python, "-c", script.c_str(), address.c_str(), std::to_string(speed).c_str(),
              std::to_string(stops).c_str(), std::to_string(flow).c_str(), (char *)nullptr);
        // Reached only if execl failed. _exit leaves without running the test program's exit
        // handlers in the child, and the status 127 makes finishReference return a nonzero value.
        _exit(127);
    }
    // After this the child holds the sole writing end of its output. If it dies early, the poll
    // below wakes, the read returns 0 and the start counts as failed, with no wait for the full 20
    // s.
    close(in[0]);
    close(out[1]);
    client->toClient = in[1];
    client->fromClient = out[0];
    pollfd wait{client->fromClient, POLLIN, 0};
    // The buffer is zeroed and one byte less is read than it holds, so the text is always
    // terminated.
    char word[16] = {};
    return poll(&wait, 1, 20000) == 1 && read(client->fromClient, word, sizeof word - 1) > 0 &&
           std::string(word).rfind("ready", 0) == 0;
}

int finishReference(ReferenceClient *client)
{
    // The newline ends the script's readline, after which it closes the port and exits by itself.
    // A signal is sent only if the newline could not be written.
    if (client->toClient >= 0 && write(client->toClient, "\n", 1) != 1)
        kill(client->pid, SIGTERM);
    close(client->toClient);
    // The client's output stays open until it has ended.
    int status = -1;
    waitpid(client->pid, &status, 0);
    close(client->fromClient);
    // This is the raw status from waitpid. It is 0 only when the client exited with code 0 and was
    // not ended by a signal.
    return status;
}

TEST_F(Ser2netPort, PythonsSerialPackageReadsBackTheSameSettings)
{
    if (!canReadBack())
        GTEST_SKIP() << "the pty's settings cannot be read back here (no termios2 requests under the emulator)";
    const char *python = referencePython();
    if (python == nullptr)
        GTEST_SKIP() << "python3 with the serial package (python3-serial) is not installed";
    struct Case {
        long speed;
        int stops;
        int flow;
    } cases[] = {
        {115200, 1, RSX_FLOW_NONE},
        {250000, 2, RSX_FLOW_RTS_CTS},
        {31250, 1, RSX_FLOW_XON_XOFF},
        {921600, 2, RSX_FLOW_NONE},
    };
    for (const Case &each : cases) {
        // One condition serves twice: as the sign that the terminal has settled, and at the end as
        // the check of the library's own result.
        auto same = [&](const LineReadback &l) {
            return l.outputSpeed == static_cast<unsigned long>(each.speed) && l.twoStopBits == (each.stops == 2) &&
                   l.hardwareFlow == (each.flow == RSX_FLOW_RTS_CTS) &&
                   l.softwareFlow == (each.flow == RSX_FLOW_XON_XOFF);
        };
        // ser2net lets the last client go before it takes the next.
        waitForPortRelease(pty_.master, 5000);
        ASSERT_NE(open(), nullptr);
        ASSERT_EQ(rsxSetSpeed(port_, each.speed), RSX_OK);
        ASSERT_EQ(rsxSetStopbits(port_, each.stops), RSX_OK);
        ASSERT_EQ(rsxSetFlowControl(port_, each.flow), RSX_OK);
        LineReadback ours = settleLine(pty_.master, same);
        // The server takes one client at a time, so this port has to be closed before the
        // reference client can connect. Clearing port_ keeps TearDown from closing it again if a
        // later assertion ends the test.
        rsxClosePort(port_);
        port_ = nullptr;

        waitForPortRelease(pty_.master, 5000);
        ReferenceClient client;
        bool started = startReference(python, address_, each.speed, each.stops, each.flow, &client);
        LineReadback theirs = settleLine(pty_.master, same);
        // The client is ended and collected before started is asserted, so that a failed start
        // leaves no child process behind.
        EXPECT_EQ(finishReference(&client), 0) << each.speed;
        ASSERT_TRUE(started) << each.speed;

        // Both readings are compared field by field, which names the setting that differs. Equal
        // readings could still both be wrong, so the last check holds the library's one against
        // the requested values.
        EXPECT_EQ(ours.outputSpeed, theirs.outputSpeed) << each.speed;
        EXPECT_EQ(ours.inputSpeed, theirs.inputSpeed) << each.speed;
        EXPECT_EQ(ours.twoStopBits, theirs.twoStopBits) << each.speed;
        EXPECT_EQ(ours.hardwareFlow, theirs.hardwareFlow) << each.speed;
        EXPECT_EQ(ours.softwareFlow, theirs.softwareFlow) << each.speed;
        EXPECT_TRUE(same(ours)) << each.speed;
    }
}

// The failures a real server gives: each with its code and report line.
TEST_F(Ser2netPort, ASecondClientIsToldThePortIsInUse)
{
    ASSERT_NE(open(), nullptr);
    rsx_handle *second = nullptr;
    std::string printed = printedBy([&] { second = rsxOpenPort(address_.c_str(), RSX_OPT_REPORT); });
    EXPECT_EQ(second, nullptr);
    // The line is searched for in the output instead of being compared with all of it, because a
    // failing open may report an inner step as well.
    EXPECT_NE(printed.find(reportLine("rsxOpenPort", address_.substr(0, 25).c_str(), RSX_ERR_PORT_IN_USE)),
              std::string::npos)
        << printed;
    // The first client goes on.
    feedPort(pty_, "still mine");
    char buffer[16];
    ssize_t got = rsxRead(port_, buffer, sizeof buffer);
    ASSERT_GT(got, 0);
    // A single read may deliver only the first part of the text, so as many characters are
    // compared as have come.
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(got)), std::string("still mine").substr(0, size_t(got)));
}

TEST_F(Ser2netPort, AServerStoppedMidStreamLeavesThePortGone)
{
    ASSERT_NE(open(), nullptr);
    // This sets 5 s, well above the 2.5 s allowed for the read after the stop. A read that merely
    // timed out could therefore not pass for one that noticed the end.
    ASSERT_EQ(rsxSetTimeouts(port_, 50), RSX_OK);
    feedPort(pty_, "last words");
    // The ten bytes have to be on the client's side before the server stops, or they could be lost
    // with it.
    for (int waited = 0; rsxHaveData(port_) < 10 && waited < 5000; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stopSer2net(&server_);

    // What came before the end is still read; then the port is gone.
    char buffer[32];
    EXPECT_EQ(rsxRead(port_, buffer, sizeof buffer), 10);
    auto start = Clock::now();
    std::string device = port_->device_path;
    std::string printed = printedBy([&] { EXPECT_EQ(rsxRead(port_, buffer, sizeof buffer), -1); });
    EXPECT_LT(secondsSince(start), 2.5);
    EXPECT_EQ(rsxQueryLastError(port_), RSX_ERR_GONE);
    EXPECT_EQ(printed, reportLine("rsxRead", device.c_str(), RSX_ERR_GONE));

    // The rest answer as for a local device that is gone.
    struct Call {
        const char *name;
        // The calls return different integer types, so each is wrapped to return long and all fit
        // into one table.
        std::function<long()> call;
        // The return value is kept apart from the code because they differ for calls that return a
        // count: rsxWrite gives -1 with RSX_ERR_WRITE, while rsxSetSpeed returns its code
        // directly. Dropping the input and asking for waiting data still succeed on a port that is
        // gone.
        long result;
        int code; // in last_error, and on the report line unless RSX_OK
    } calls[] = {
        {"rsxWrite", [&] { return long(rsxWrite(port_, "x", 1)); }, -1, RSX_ERR_WRITE},
        {"rsxPuts", [&] { return long(rsxPuts(port_, "x")); }, -1, RSX_ERR_WRITE},
        {"rsxGets", [&] { return long(rsxGets(port_, buffer, sizeof buffer)); }, -1, RSX_ERR_GONE},
        {"rsxSetSpeed", [&] { return long(rsxSetSpeed(port_, 9600)); }, RSX_ERR_SPEED, RSX_ERR_SPEED},
        {"rsxGetSpeed", [&] { return rsxGetSpeed(port_); }, -1, RSX_ERR_DEVICE},
        {"rsxSetParameters", [&] { return long(rsxSetParameters(port_, 13, 3, 0)); }, RSX_ERR_DEVICE, RSX_ERR_DEVICE},
        {"rsxSetDTR", [&] { return long(rsxSetDTR(port_, 1)); }, RSX_ERR_DEVICE, RSX_ERR_DEVICE},
        {"rsxSendBreak", [&] { return long(rsxSendBreak(port_, 10)); }, RSX_ERR_DEVICE, RSX_ERR_DEVICE},
        {"rsxFlushRxQueue", [&] { return long(rsxFlushRxQueue(port_)); }, RSX_OK, RSX_OK},
        {"rsxHaveData", [&] { return long(rsxHaveData(port_)); }, 0, RSX_OK},
    };
    for (const Call &each : calls) {
        auto begun = Clock::now();
        printed = printedBy([&] { EXPECT_EQ(each.call(), each.result) << each.name; });
        EXPECT_LT(secondsSince(begun), 2.5) << each.name;
        EXPECT_EQ(rsxQueryLastError(port_), each.code) << each.name;
        EXPECT_EQ(printed, each.code == RSX_OK ? "" : reportLine(each.name, device.c_str(), each.code));
    }
    int ready = -1;
    // A port that is gone counts as ready, so a program waiting for input wakes up and learns of
    // the end from its next read.
    EXPECT_EQ(rsxWaitPorts(&port_, 1, 5000, &ready), 1);
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(rsxClosePort(port_), RSX_OK);
    port_ = nullptr;
}

TEST_F(Ser2netPort, APortWhoseDeviceIsMissingIsClosedByTheServer)
{
    Ser2netServer missing;
    std::string why;
    // The server starts although the device is missing. The trouble shows only when a client
    // connects and is dropped, hence the code for a closed connection and not the one for a failed
    // connect. This is an assertion and not a skip because SetUp has already got ser2net running.
    ASSERT_TRUE(startSer2net("/dev/rsxlib-no-such-device", &missing, &why)) << why;
    std::string address = ser2netAddress(missing);
    rsx_handle *port = nullptr;
    std::string printed = printedBy([&] { port = rsxOpenPort(address.c_str(), RSX_OPT_REPORT); });
    stopSer2net(&missing);
    EXPECT_EQ(port, nullptr);
    EXPECT_NE(printed.find(reportLine("rsxOpenPort", address.substr(0, 25).c_str(), RSX_ERR_REMOTE_CLOSED)),
              std::string::npos)
        << printed;
}

// Opens that fail before any server speaks.
TEST(NetworkOpen, FailuresBeforeTheServerHaveTheirOwnCodes)
{
    // Nothing listens on this port, so the connect is refused at once instead of timing out.
    int closedPort = unusedPort();
    std::string refused = "rfc2217://127.0.0.1:" + std::to_string(closedPort);
    struct Case {
        std::string address;
        int code;
    } cases[] = {
        {"rfc2217://127.0.0.1", RSX_ERR_ADDRESS},
        {"rfc2217://127.0.0.1:99999", RSX_ERR_ADDRESS},
        {"rfc2217://::1:2000", RSX_ERR_ADDRESS},
        {"rfc2217://no-such-host.invalid:2000", RSX_ERR_HOST_UNKNOWN},
        {refused, RSX_ERR_CONNECT},
    };
    for (const Case &each : cases) {
        rsx_handle *port = nullptr;
        std::string printed = printedBy([&] { port = rsxOpenPort(each.address.c_str(), RSX_OPT_REPORT); });
        EXPECT_EQ(port, nullptr) << each.address;
        EXPECT_EQ(printed, reportLine("rsxOpenPort", each.address.substr(0, 25).c_str(), each.code));
        // The same open without RSX_OPT_REPORT has to fail silently.
        printed = printedBy([&] { port = rsxOpenPort(each.address.c_str(), 0); });
        EXPECT_EQ(printed, "") << each.address;
    }
    // A hundred refused connects keep no descriptor.
    auto openDescriptors = [] {
        int count = 0;
        // F_GETFD fails on a number that is not an open descriptor, so the sum is the number of
        // open ones below 4096.
        for (int fd = 0; fd < 4096; ++fd)
            count += fcntl(fd, F_GETFD) != -1;
        return count;
    };
    // Counted after the table has run, so descriptors that were opened once on first use and then
    // kept do not look like a leak.
    int before = openDescriptors();
    for (int attempt = 0; attempt < 100; ++attempt)
        EXPECT_EQ(rsxOpenPort(refused.c_str(), 0), nullptr);
    EXPECT_EQ(openDescriptors(), before);
}

// A fake server: what was asked, and what a real server never does.
class FakeServerPort : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The port goes before its server, so that whatever the close still sends has someone to
        // receive it.
        if (port_ != nullptr)
            rsxClosePort(port_);
        server_.stop();
    }

    rsx_handle *open(const FakeServerScript &script, uint32_t options = RSX_OPT_REPORT, bool ipv6 = false)
    {
        // A null result means that either the fake server did not start or the open failed. The
        // tests treat the two alike.
        if (!server_.start(script, ipv6))
            return nullptr;
        port_ = rsxOpenPort(server_.address().c_str(), options);
        return port_;
    }

    FakeTerminalServer server_;
    rsx_handle *port_ = nullptr;
};

std::string request(const ComRequest &each)
{
    // The text is the command number and then each value byte in decimal. A speed of 9600 reads
    // 1:0.0.37.128. because 37 * 256 + 128 = 9600. The cast matters where char is signed: the byte
    // 0x80 would otherwise print as -128.
    std::string text = std::to_string(each.command) + ":";
    for (char byte : each.value)
        text += std::to_string(static_cast<unsigned char>(byte)) + ".";
    return text;
}

std::vector<std::string> requestsOf(FakeTerminalServer &server)
{
    std::vector<std::string> texts;
    for (const ComRequest &each : server.requests())
        texts.push_back(request(each));
    return texts;
}

TEST_F(FakeServerPort, AsksForSpeedSizeParityAndFlowAsTheCallsSay)
{
    ASSERT_NE(open(FakeServerScript{}, RSX_OPT_REPORT | RSX_OPT_HW_FLOW, true), nullptr) << "over ::1";
    // The open: 9600 bit/s, 8 bits, no parity, the flow control of the options.
    EXPECT_EQ(requestsOf(server_), (std::vector<std::string>{"1:0.0.37.128.", "2:8.", "3:1.", "5:3."}));

    struct Case {
        int speed, size, parity;
        // The four requests of one call in their order: speed, data size, parity, flow control. In
        // the first row 1 * 65536 + 194 * 256 = 115200. The flow control of the open, 5:3., is
        // repeated by every row.
        std::vector<std::string> asked;
    } cases[] = {
        {RSX_SPEED_115200, RSX_BITS_7, RSX_PARITY_EVEN, {"1:0.1.194.0.", "2:7.", "3:3.", "5:3."}},
        {RSX_SPEED_50, RSX_BITS_5, RSX_PARITY_ODD, {"1:0.0.0.50.", "2:5.", "3:2.", "5:3."}},
        // Parity ignored keeps the sense last asked.
        {RSX_SPEED_1200, RSX_BITS_6, RSX_PARITY_IGNORE, {"1:0.0.4.176.", "2:6.", "3:2.", "5:3."}},
        // The hang-up speed drops DTR.
        {RSX_SPEED_0, RSX_BITS_8, RSX_PARITY_NONE, {"5:9.", "2:8.", "3:1.", "5:3."}},
    };
    for (const Case &each : cases) {
        // The server keeps all requests since its start, so the count before the call marks where
        // this row's own begin.
        size_t before = server_.requests().size();
        ASSERT_EQ(rsxSetParameters(port_, each.speed, each.size, each.parity), RSX_OK) << each.speed;
        std::vector<std::string> all = requestsOf(server_);
        EXPECT_EQ(std::vector<std::string>(all.begin() + long(before), all.end()), each.asked) << each.speed;
    }
    // In each of these calls one argument is out of range and the other two are valid, so the code
    // has to name the one at fault.
    EXPECT_EQ(rsxSetParameters(port_, 18, 3, 0), RSX_ERR_SPEED);
    EXPECT_EQ(rsxSetParameters(port_, 13, 4, 0), RSX_ERR_DATA_SIZE);
    EXPECT_EQ(rsxSetParameters(port_, 13, 3, 4), RSX_ERR_PARITY);

    size_t before = server_.requests().size();
    EXPECT_EQ(rsxSetFlowControl(port_, RSX_FLOW_NONE), RSX_OK);
    EXPECT_EQ(rsxSetDTR(port_, 1), RSX_OK);
    EXPECT_EQ(rsxSetRTS(port_, 0), RSX_OK);
    EXPECT_EQ(rsxSendBreak(port_, 1), RSX_OK);
    EXPECT_EQ(rsxFlushTxQueue(port_), RSX_OK);
    EXPECT_EQ(rsxSetSpeed(port_, 0x7fffffffL), RSX_OK);
    // Six calls make seven requests, because a break is switched on with 5:5. and off again with
    // 5:6. The wait is needed since a call may return before the server has recorded what it sent.
    ASSERT_TRUE(server_.waitForRequests(before + 7));
    std::vector<std::string> all = requestsOf(server_);
    EXPECT_EQ(std::vector<std::string>(all.begin() + long(before), all.end()),
              (std::vector<std::string>{"5:1.", "5:8.", "5:12.", "5:5.", "5:6.", "12:2.", "1:127.255.255.255."}));
}

TEST_F(FakeServerPort, RepliesThatRefuseOrNeverComeEndTheCallWithinTheBound)
{
    FakeServerScript script;
    script.respond = [](const ComRequest &asked, size_t) {
        const std::string speed = asked.value;
        // The s suffix keeps the zero bytes: this literal is four bytes long, while without the
        // suffix it would end at its first byte and compare as empty.
        if (asked.command == 1 && speed == "\x00\x00\x25\x80"s) // 9600: echoed
            return echoed();
        // A reply carries the number of the command plus 100, so 101 answers the speed and 102 the
        // data size.
        if (asked.command == 1 && speed == "\x00\x01\xc2\x00"s) // 115200: a two-byte value
            return replied(101, "\x25\x80"s);
        if (asked.command == 1 && speed == "\x00\x03\xd0\x90"s) // 250000: another speed
            return replied(101, "\x00\x00\x25\x80"s);
        if (asked.command == 1 && speed == "\x00\x01\x86\xa0"s) // 100000: 103000, 3 % off
            return replied(101, "\x00\x01\x92\x58"s);
        if (asked.command == 1 && speed == "\x00\x03\x0d\x40"s) // 200000: 220000, 10 % off
            return replied(101, "\x00\x03\x5b\x60"s);
        if (asked.command == 1 && speed == "\x00\x00\xe1\x00"s) // 57600: padded to five bytes
            return replied(101, "\x00\x00\x00\xe1\x00"s);
        // After the refusal of 200000 the library asks for the previous speed again. That is
        // 103000, the rate the server really took, and not the 100000 the caller had asked for.
        if (asked.command == 1 && speed == "\x00\x01\x92\x58"s) // 103000, asked back: echoed
            return echoed();
        if (asked.command == 2 && asked.value == "\x07") // 7 bits: 8 taken
            return replied(102, "\x08"s);
        if (asked.command == 1 || asked.command == 4 || asked.command == 12) // others: never answered
            return quiet();
        return echoed();
    };
    ASSERT_NE(open(script), nullptr);
    // A purge never answered: what was received before the call is gone
    // all the same.
    auto purgeUnanswered = [&] {
        EXPECT_TRUE(server_.send("stale"));
        for (int waited = 0; rsxHaveData(port_) < 5 && waited < 5000; waited += 5)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The result is passed on only if no input is left. Otherwise -1 comes back, which no row
        // expects, so the row checks the code and the emptied input together.
        int result = rsxFlushRxQueue(port_);
        return rsxHaveData(port_) == 0 ? result : -1;
    };
    // The rows share one port and depend on their order: the speed asked again after a refusal is
    // the one an earlier row left in force. Rows that refuse at once must end within 2 s, so they
    // cannot be mistaken for the 3 s limit; rows without a reply must last at least 2.9 s.
    struct Case {
        const char *what;
        const char *operation; // on the report line
        std::function<int()> call;
        int code;
        double atLeast, atMost;
        const char *lastAsked; // the last request after the call, or null
    } cases[] = {
        {"a malformed reply refuses at once", "rsxSetSpeed", [&] { return rsxSetSpeed(port_, 115200); }, RSX_ERR_SPEED, 0, 2.0,
         nullptr},
        {"another speed refuses at once", "rsxSetSpeed", [&] { return rsxSetSpeed(port_, 250000); }, RSX_ERR_SPEED, 0, 2.0,
         "1:0.0.37.128."},
        {"a speed 3 % off is taken", "rsxSetSpeed", [&] { return rsxSetSpeed(port_, 100000); }, RSX_OK, 0, 2.0, "1:0.1.134.160."},
        {"a speed 10 % off refuses, the previous asked again", "rsxSetSpeed", [&] { return rsxSetSpeed(port_, 200000); },
         RSX_ERR_SPEED, 0, 2.0, "1:0.1.146.88."},
        {"a reply padded to five bytes refuses at once", "rsxSetSpeed", [&] { return rsxSetSpeed(port_, 57600); }, RSX_ERR_SPEED,
         0, 2.0, nullptr},
        {"another data size refuses", "rsxSetParameters", [&] { return rsxSetParameters(port_, RSX_SPEED_9600, RSX_BITS_7, 0); },
         RSX_ERR_DATA_SIZE, 0, 2.0, nullptr},
        {"no reply ends at the bound", "rsxSetSpeed", [&] { return rsxSetSpeed(port_, 31250); }, RSX_ERR_SPEED, 2.9, 10.0,
         nullptr},
        {"stop bits without reply", "rsxSetStopbits", [&] { return rsxSetStopbits(port_, 2); }, RSX_ERR_DEVICE, 2.9, 10.0, nullptr},
        {"a purge never answered drops the input", "rsxFlushRxQueue", purgeUnanswered, RSX_OK, 2.9, 10.0, "12:1."},
    };
    std::string device = port_->device_path;
    for (const Case &each : cases) {
        auto start = Clock::now();
        int result = -1;
        std::string printed = printedBy([&] { result = each.call(); });
        double seconds = secondsSince(start);
        EXPECT_EQ(result, each.code) << each.what;
        EXPECT_GE(seconds, each.atLeast) << each.what;
        EXPECT_LE(seconds, each.atMost) << each.what;
        if (each.code == RSX_OK) {
            EXPECT_EQ(printed, "") << each.what;
        } else {
            EXPECT_EQ(printed, reportLine(each.operation, device.c_str(), each.code)) << each.what;
        }
        if (each.lastAsked != nullptr) {
            // Looking at the last request shows what the library did after a refusal. For 250000
            // it is 1:0.0.37.128., a return to 9600.
            std::vector<std::string> all = requestsOf(server_);
            ASSERT_FALSE(all.empty());
            EXPECT_EQ(all.back(), each.lastAsked) << each.what;
        }
    }
    // A refused speed asks for the previous one again.
    std::vector<std::string> all = requestsOf(server_);
    EXPECT_NE(std::find(all.begin(), all.end(), "1:0.0.37.128."), all.end());
}

// Fills the client's socket with data bytes until it takes no more: the
// server has stopped reading, so its receive buffer and then the client's
// send queue are full. Plain data bytes, written between calls, leave the
// stream whole. False when the queue would not fill.
bool fillSendQueue(int socket)
{
    const std::string block(65536, 'f');
    int idleRounds = 0;
    // Up to 1000 rounds of 20 ms are tried. A send that finds no room is not yet proof of a full
    // queue, because the kernel goes on moving bytes to the server's buffer. Only three rounds in
    // a row without a single byte count as full.
    for (int round = 0; round < 1000 && idleRounds < 3; ++round) {
        size_t sent = 0;
        for (;;) {
            // MSG_DONTWAIT makes a full queue return an error instead of blocking, and
            // MSG_NOSIGNAL keeps a vanished peer from killing the test with SIGPIPE.
            ssize_t n = send(socket, block.data(), block.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n <= 0)
                break;
            sent += static_cast<size_t>(n);
        }
        idleRounds = sent == 0 ? idleRounds + 1 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return idleRounds == 3;
}

// The stream's waits on their own, on a socket pair: a deadline that has
// passed ends a wait at once, however much the socket holds, and a request
// the peer does not take by its deadline is not sent at all (the stream
// stays whole). The rows below show the same through the public calls,
// where how far a wait would run past its deadline depends on the race
// between server and client.
TEST(NetworkStream, WaitsEndAtTheirDeadlineWhateverTheSocketHolds)
{
    int ends[2];
    // Both ends are non-blocking, so the waiting seen here comes from the stream's own deadlines
    // and not from the socket calls.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends), 0);
    std::unique_ptr<NetworkRecord> record(new NetworkRecord{});
    startStream(record.get());
    record->handle.port_fd = ends[0];

    // 16384 two-byte NOP commands make 32768 bytes that carry no data, enough to keep a reader
    // busy that looks at the socket before its deadline.
    std::string nops;
    for (int count = 0; count < 16384; ++count)
        nops += "\xff\xf1";
    ASSERT_EQ(send(ends[1], nops.data(), nops.size(), 0), ssize_t(nops.size()));
    // A deadline one microsecond in the past: even though the socket is readable, both waits have
    // to say no.
    const long long passed = monotonicUs() - 1;
    EXPECT_FALSE(waitReadable(record.get(), passed));
    NetworkReply *slot = replySlot(record.get(), COM_SET_BAUDRATE, 0);
    // The slot is cleared before the wait, so a reply noted earlier cannot be taken for the answer
    // to this request.
    forgetReply(record.get(), COM_SET_BAUDRATE, 0);
    EXPECT_FALSE(awaitReplies(record.get(), &slot, 1, passed));
    int unread = 0;
    // FIONREAD gives the bytes still waiting in the socket. It must be everything that was sent,
    // which proves that neither wait read any of it.
    ASSERT_EQ(ioctl(ends[0], FIONREAD, &unread), 0);
    EXPECT_EQ(unread, int(nops.size())) << "nothing is read past the deadline";

    // The peer reads nothing: once its side is full, a request waits until
    // its deadline and goes out not at all.
    const std::string block(65536, 'f');
    while (send(ends[0], block.data(), block.size(), MSG_DONTWAIT) > 0) {
    }
    auto start = Clock::now();
    // The speed goes out as a four-byte value and has 200 ms to find room. The lower limit shows
    // that the call really waited for the peer and did not give up at the first full send.
    EXPECT_FALSE(sendRequest(record.get(), COM_SET_BAUDRATE, 9600, 4, deadlineAfterMs(200)));
    EXPECT_GE(secondsSince(start), 0.19);
    EXPECT_LT(secondsSince(start), 3.0);
    EXPECT_FALSE(record->gone) << "a request not sent at all leaves the stream whole";
    // The test made the socket pair, so it closes both ends itself.
    close(ends[0]);
    close(ends[1]);
}

// Whatever the server sends or stops taking, every call ends at its bound:
// the open and the setting calls at 3 s, a read at its time-out, the wait
// at its own; each with its code and report line. The margin is for a
// loaded machine; a call that waits on the stream instead of its deadline
// runs for as long as the server goes on.
TEST(HostileServer, EveryCallEndsAtItsBound)
{
    constexpr double MARGIN = 3.0;
    // The open's four requests are answered; what comes after is the row's.
    auto afterOpen = [](FakeResponse response) {
        // The answer is chosen by the position of the request, so the open succeeds on indexes 0
        // to 3 and the trouble starts with the call under test.
        return [response](const ComRequest &, size_t index) { return index < 4 ? echoed() : response; };
    };
    struct Context {
        FakeTerminalServer &server;
        std::string address;
        // A row that closes the port sets this to null, which keeps the loop from asking the
        // handle for its last error or closing it again.
        rsx_handle *port;
    };
    struct Case {
        const char *what;
        std::function<FakeResponse(const ComRequest &, size_t)> respond;
        uint32_t options;
        // Rows without this step test the open itself. They have no port beforehand, and their
        // options are not used because opening() passes its own.
        std::function<bool(Context &)> before; // after the open, on an open port
        std::function<long(Context &)> call;
        long result;
        int code;                         // in last_error, for calls on an open port
        std::vector<const char *> lines;  // operations reported with `code`, in order
        double atLeast, bound;
    };
    auto opening = [](Context &c) {
        c.port = rsxOpenPort(c.address.c_str(), RSX_OPT_REPORT);
        return c.port == nullptr ? -1L : 0L;
    };
    auto reading = [](Context &c) {
        char buffer[16];
        return long(rsxRead(c.port, buffer, sizeof buffer));
    };
    auto flood = [](FakeResponse response) {
        return [response](Context &c) {
            // The flood is set going before the call is timed. The time-out of 10 tenths gives the
            // reading rows their limit of 1 s.
            c.server.act(response);
            return rsxSetTimeouts(c.port, 10) == RSX_OK;
        };
    };
    auto stallAndFill = [](Context &c) {
        // The server must stop reading first; otherwise it would go on emptying the queue while it
        // is being filled.
        c.server.act(stalled());
        return fillSendQueue(rsxQueryFileHandle(c.port));
    };
    // 100000 data bytes sent, the client reads none: its 64 KiB input fills.
    auto inputFull = [](Context &c) {
        c.server.send(std::string(100000, 'd'));
        // The library takes 65536 bytes and leaves the other 34464 in the socket. A reply would
        // stand behind them and cannot be reached, so the setting call in the last row is expected
        // to fail without waiting out its 3 s.
        for (int waited = 0; rsxHaveData(c.port) < 65536 && waited < 5000; waited += 5)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return rsxHaveData(c.port) == 65536;
    };
    // A failing open prints two lines with the same code: first the setting step that failed, then
    // the open as a whole.
    const std::vector<const char *> openFailed{"rsxSetParameters", "rsxOpenPort"};
    // The lower time in each row lies just under the bound, so a call that fails early for another
    // reason does not pass. The row asking for 30 s shows the cap on a read: 300 tenths are cut to
    // 255, which is 25.5 s.
    Case cases[] = {
        {"open: the first speed request answered by an endless subnegotiation",
         [](const ComRequest &, size_t index) { return index == 0 ? endlessSubnegotiation(101) : quiet(); },
         0, nullptr, opening, -1, RSX_ERR_SPEED, openFailed, 2.9, 3.0},
        {"open: the first speed request answered by a flood of NOP",
         [](const ComRequest &, size_t index) { return index == 0 ? nopFlood() : quiet(); }, 0, nullptr,
         opening, -1, RSX_ERR_SPEED, openFailed, 2.9, 3.0},
        {"open: the server stops reading at the first request",
         [](const ComRequest &, size_t) { return stalled(); }, 0, nullptr, opening, -1, RSX_ERR_SPEED, openFailed,
         2.9, 3.0},
        {"read with a 1 s time-out under an endless subnegotiation", afterOpen(quiet()), RSX_OPT_REPORT,
         flood(endlessSubnegotiation(101)), reading, 0, RSX_ERR_TIMED_OUT, {}, 0.9, 1.0},
        {"read with a 1 s time-out under a flood of NOP", afterOpen(quiet()), RSX_OPT_REPORT, flood(nopFlood()),
         reading, 0, RSX_ERR_TIMED_OUT, {}, 0.9, 1.0},
        {"read with a 1 s time-out under a flood of modem-state notices", afterOpen(quiet()), RSX_OPT_REPORT,
         flood(noticeFlood()), reading, 0, RSX_ERR_TIMED_OUT, {}, 0.9, 1.0},
        {"read with a time-out of 30 s on a silent server: it waits the longest time-out, 25.5 s",
         afterOpen(quiet()), RSX_OPT_REPORT, [](Context &c) { return rsxSetTimeouts(c.port, 300) == RSX_OK; },
         reading, 0, RSX_ERR_TIMED_OUT, {}, 25.4, 25.5},
        {"the wait for input under a flood of NOP", afterOpen(quiet()), RSX_OPT_REPORT, flood(nopFlood()),
         [](Context &c) {
             // The wait must return 0 although bytes arrive all the time, since NOP commands are
             // no input for the caller.
             int ready = -1;
             return long(rsxWaitPorts(&c.port, 1, 1000, &ready));
         },
         0, RSX_OK, {}, 0.9, 1.0},
        {"a speed never answered while modem-state notices keep coming", afterOpen(quiet()), RSX_OPT_REPORT,
         flood(noticeFlood()), [](Context &c) { return long(rsxSetSpeed(c.port, 115200)); }, RSX_ERR_SPEED,
         RSX_ERR_SPEED, {"rsxSetSpeed"}, 2.9, 3.0},
        {"a speed answered by an endless subnegotiation", afterOpen(endlessSubnegotiation(101)), RSX_OPT_REPORT,
         [](Context &) { return true; }, [](Context &c) { return long(rsxSetSpeed(c.port, 115200)); }, RSX_ERR_SPEED, RSX_ERR_SPEED,
         {"rsxSetSpeed"}, 2.9, 3.0},
        {"a speed while the server reads nothing and the queue is full", nullptr, RSX_OPT_REPORT, stallAndFill,
         [](Context &c) { return long(rsxSetSpeed(c.port, 115200)); }, RSX_ERR_SPEED, RSX_ERR_SPEED,
         {"rsxSetSpeed"}, 2.9, 3.0},
        {"DTR dropped while the server reads nothing and the queue is full", nullptr, RSX_OPT_REPORT, stallAndFill,
         [](Context &c) { return long(rsxSetDTR(c.port, 0)); }, RSX_ERR_DEVICE, RSX_ERR_DEVICE, {"rsxSetDTR"},
         2.9, 3.0},
        {"the close with hang-up while the server reads nothing and the queue is full", nullptr,
         RSX_OPT_REPORT | RSX_OPT_HANGUP_ON_CLOSE, stallAndFill,
         [](Context &c) {
             long result = rsxClosePort(c.port);
             // The handle is no longer valid after the close, so the loop must not see it again.
             c.port = nullptr;
             return result;
         },
         RSX_OK, RSX_OK, {}, 2.9, 3.0},
        // The write fits the client's queue (made large), not the server's
        // buffer: it is sent, and never taken.
        {"a synchronous write the server never takes", nullptr, RSX_OPT_REPORT | RSX_OPT_SYNC_WRITE,
         [](Context &c) {
             c.server.act(stalled());
             // One mebibyte of send buffer lets all 100000 bytes be queued. The write therefore
             // returns the full count, yet its wait for the data to be taken runs out, and this
             // shows only in the last error and the report line.
             int size = 1 << 20;
             return setsockopt(rsxQueryFileHandle(c.port), SOL_SOCKET, SO_SNDBUF, &size, sizeof size) == 0;
         },
         [](Context &c) { return long(rsxWrite(c.port, std::string(100000, 'w').data(), 100000)); }, 100000,
         RSX_ERR_WRITE, {"rsxWrite"}, 2.9, 3.0},
        {"data past the 64 KiB input, left unread", nullptr, RSX_OPT_REPORT, inputFull,
         [](Context &c) { return long(rsxHaveData(c.port)); }, 65536, RSX_OK, {}, 0, 0},
        {"a setting call behind 64 KiB of unread data", nullptr, RSX_OPT_REPORT, inputFull,
         [](Context &c) { return long(rsxSetSpeed(c.port, 115200)); }, RSX_ERR_SPEED, RSX_ERR_SPEED,
         {"rsxSetSpeed"}, 0, 0},
    };
    for (Case &each : cases) {
        SCOPED_TRACE(each.what);
        // Each row gets its own server, because one that floods or has stopped reading would spoil
        // the rows after it.
        FakeTerminalServer server;
        FakeServerScript script;
        script.respond = each.respond;
        // A small receive buffer fills quickly once the server stops reading, so the pressure soon
        // reaches the client's queue.
        script.receiveBuffer = 4096;
        ASSERT_TRUE(server.start(script));
        Context context{server, server.address(), nullptr};
        if (each.before) {
            context.port = rsxOpenPort(context.address.c_str(), each.options);
            ASSERT_NE(context.port, nullptr);
            ASSERT_TRUE(each.before(context));
        }
        std::string device = context.address.substr(0, 25);
        long result = 0;
        // The clock starts after the preparation, so filling the queue or the input does not count
        // towards the call's time.
        auto start = Clock::now();
        std::string printed = printedBy([&] { result = each.call(context); });
        double seconds = secondsSince(start);
        EXPECT_EQ(result, each.result);
        if (context.port != nullptr && each.before) {
            EXPECT_EQ(rsxQueryLastError(context.port), each.code);
        }
        // The expected output is built from the row's list. An empty list means that the call must
        // print nothing at all, also when it times out.
        std::string lines;
        for (const char *operation : each.lines)
            lines += reportLine(operation, device.c_str(), each.code);
        EXPECT_EQ(printed, lines);
        EXPECT_GE(seconds, each.atLeast);
        EXPECT_LE(seconds, each.bound + MARGIN);
        if (context.port != nullptr) {
            // The close, too, ends at its bound.
            auto closing = Clock::now();
            EXPECT_EQ(rsxClosePort(context.port), RSX_OK);
            EXPECT_LE(secondsSince(closing), 3.0 + MARGIN);
        }
        server.stop();
    }
}

TEST_F(FakeServerPort, ServersWithoutThePortOptionAreRefused)
{
    struct Case {
        const char *what;
        // Each script is made by a small function called on the spot, so a row sets just the
        // fields in which it departs from the default.
        FakeServerScript script;
        int code;
        // A server that never answers is known only after the limit, hence at least 2.9 s. It gets
        // the same code as one that refuses the option outright.
        double atLeast;
    } cases[] = {
        {"refuses the option", [] { FakeServerScript s; s.comPortAnswer = 'n'; return s; }(),
         RSX_ERR_NO_PORT_CONTROL, 0},
        {"never answers", [] { FakeServerScript s; s.comPortAnswer = 0; return s; }(), RSX_ERR_NO_PORT_CONTROL, 2.9},
        {"closes at once", [] { FakeServerScript s; s.closeAtAccept = true; return s; }(), RSX_ERR_REMOTE_CLOSED, 0},
        {"says its port is in use", [] {
             FakeServerScript s;
             // The greeting alone separates this row from the one before: both servers close the
             // connection at once, but this text turns the code from a closed connection into a
             // port in use.
             s.greeting = "Port already in use\r\n";
             s.closeAtAccept = true;
             return s;
         }(), RSX_ERR_PORT_IN_USE, 0},
    };
    for (Case &each : cases) {
        FakeTerminalServer server;
        ASSERT_TRUE(server.start(each.script));
        std::string address = server.address();
        rsx_handle *port = nullptr;
        auto start = Clock::now();
        std::string printed = printedBy([&] { port = rsxOpenPort(address.c_str(), RSX_OPT_REPORT); });
        double seconds = secondsSince(start);
        EXPECT_EQ(port, nullptr) << each.what;
        EXPECT_NE(printed.find(reportLine("rsxOpenPort", address.substr(0, 25).c_str(), each.code)),
                  std::string::npos)
            << each.what << ": " << printed;
        EXPECT_GE(seconds, each.atLeast) << each.what;
        EXPECT_LT(seconds, 10.0) << each.what;
        server.stop();
    }
}

TEST_F(FakeServerPort, HostileStreamsNeitherHangNorCorruptTheData)
{
    ASSERT_NE(open(FakeServerScript{}), nullptr);
    ASSERT_EQ(rsxSetTimeouts(port_, 5), RSX_OK);
    const std::string IAC = "\xff";
    // Protocol everywhere: option requests, notices, replies to nothing,
    // an unknown reply code, a huge subnegotiation, invalid commands.
    std::string stream = "a" + IAC + "\xfd\x01" + "b" + IAC + "\xf1" + comReply(107, "\x30") + "c" +
                         comReply(0xee, "zz") + IAC + "\xfa\x2c" + std::string(200000, '\x66') + IAC + "\xf0" + "d" +
                         IAC + "\x01" + "e" + IAC + IAC + comReply(101, "x") + "f";
    // Sent in two pieces cut inside a sequence: the second once the data
    // of the first has been read.
    ASSERT_TRUE(server_.send(stream.substr(0, 6)));
    // The first six bytes are "a", the option request FF FD 01, "b" and a lone FF. The byte that
    // completes the last command comes with the second piece, so the library has to remember its
    // place between two reads and may deliver only "ab" for now.
    std::string received;
    char buffer[64];
    while (received.size() < 2) {
        ssize_t n = rsxRead(port_, buffer, sizeof buffer);
        if (n <= 0)
            break;
        received.append(buffer, static_cast<size_t>(n));
    }
    EXPECT_EQ(received, "ab");
    ASSERT_TRUE(server_.send(stream.substr(6)));
    // The second piece adds five bytes of data: "c", "d", "e", one FF from the doubled escape, and
    // "f". The notices, stray replies and the 200000-byte subnegotiation around them must leave no
    // trace. The loop runs until seven bytes are there, because they may come in several reads.
    while (received.size() < 7) {
        ssize_t n = rsxRead(port_, buffer, sizeof buffer);
        if (n <= 0)
            break;
        received.append(buffer, static_cast<size_t>(n));
    }
    // The literal is split before the final f, which would otherwise be read as another digit of
    // the hexadecimal escape.
    EXPECT_EQ(received, "abcde\xff" "f");
    // The modem-state notice was taken: CTS and DSR asserted.
    int cts = -1, dsr = -1;
    EXPECT_EQ(rsxGetCTS(port_, &cts), RSX_OK);
    EXPECT_EQ(rsxGetDSR(port_, &dsr), RSX_OK);
    EXPECT_EQ(cts, 3);
    EXPECT_EQ(dsr, 1);

    // Protocol alone does not make a port ready.
    int ready = -1;
    ASSERT_TRUE(server_.send(comReply(107, "\x00"s) + IAC + "\xf1"));
    EXPECT_EQ(rsxWaitPorts(&port_, 1, 300, &ready), 0);
    EXPECT_EQ(ready, 0);

    // A subnegotiation that never ends swallows what follows, and nothing
    // else happens: reads time out, requests end at their bound.
    ASSERT_TRUE(server_.send(IAC + "\xfa\x2c\x65" + std::string(100000, 'q')));
    EXPECT_EQ(rsxRead(port_, buffer, sizeof buffer), 0);
    EXPECT_EQ(rsxQueryLastError(port_), RSX_ERR_TIMED_OUT);

    // A lone escape byte at the end of the stream, then the close.
    ASSERT_TRUE(server_.send(IAC + "\xf0" + "g" + IAC));
    server_.hangUp();
    // FF F0 ends the open subnegotiation, so "g" is data again, while the 100000 bytes before it
    // stay swallowed. The lone FF is half a command and is never delivered, so the read returns
    // one byte and the next one finds the port gone.
    EXPECT_EQ(rsxRead(port_, buffer, sizeof buffer), 1);
    EXPECT_EQ(buffer[0], 'g');
    EXPECT_EQ(rsxRead(port_, buffer, sizeof buffer), -1);
    EXPECT_EQ(rsxQueryLastError(port_), RSX_ERR_GONE);
}

TEST_F(FakeServerPort, DataIsEscapedOnTheWayOutAndTheCloseHangsUp)
{
    ASSERT_NE(open(FakeServerScript{}, RSX_OPT_REPORT | RSX_OPT_SYNC_WRITE | RSX_OPT_HANGUP_ON_CLOSE), nullptr);
    // All 256 values plus FF FF CR LF make 260 bytes, with single and doubled escape bytes and a
    // line end among them.
    std::string bytes;
    for (int value = 0; value < 256; ++value)
        bytes += char(value);
    bytes += "\xff\xff\r\n";
    ASSERT_EQ(rsxWrite(port_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    // The server takes the bytes on its own time, so its record is polled until it has the full
    // length. An escape byte sent without doubling would change that record.
    for (int waited = 0; server_.data().size() < bytes.size() && waited < 5000; waited += 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(server_.data() == bytes);
    EXPECT_EQ(rsxQueryLastError(port_), RSX_OK);

    // The hang-up on close: DTR and RTS dropped.
    size_t before = server_.requests().size();
    EXPECT_EQ(rsxClosePort(port_), RSX_OK);
    port_ = nullptr;
    // The two requests are sent during the close, and the server may record them only after
    // rsxClosePort has returned.
    ASSERT_TRUE(server_.waitForRequests(before + 2));
    std::vector<std::string> all = requestsOf(server_);
    EXPECT_EQ(std::vector<std::string>(all.begin() + long(before), all.end()),
              (std::vector<std::string>{"5:9.", "5:12."}));

    // Without the option the close asks nothing: the next client's open
    // follows the last one's requests at once (the server takes each
    // connection's stream whole before the next).
    for (int round = 0; round < 2; ++round) {
        rsx_handle *plain = rsxOpenPort(server_.address().c_str(), RSX_OPT_REPORT);
        ASSERT_NE(plain, nullptr);
        EXPECT_EQ(rsxClosePort(plain), RSX_OK);
    }
    // Two opens at four requests each make eight, on top of the two from the hang-up.
    ASSERT_TRUE(server_.waitForRequests(before + 2 + 8));
    all = requestsOf(server_);
    // The flow control request is 5:1. here because these opens do not ask for hardware flow
    // control.
    const std::vector<std::string> open{"1:0.0.37.128.", "2:8.", "3:1.", "5:1."};
    std::vector<std::string> twice = open;
    twice.insert(twice.end(), open.begin(), open.end());
    // The comparison starts behind the two hang-up requests. Nothing may stand between the two
    // groups of four or after them, which proves that a plain close sends no request.
    EXPECT_EQ(std::vector<std::string>(all.begin() + long(before) + 2, all.end()), twice);
}

} // namespace
