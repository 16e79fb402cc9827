// Opening and closing a port, and the handle's fields.
#include "rsxlib.h"

#include "child_process.h"
#include "lock_names.h"
#include "pseudo_terminal.h"
#include "serial_sim.h"
#include "stderr_capture.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Opens ports on a pseudo-terminal and checks what rsxOpenPort leaves behind: the handle's fields,
// the descriptor's flags, the line settings and the lock file. Each test gets a fresh terminal,
// and the simulator's record of written settings is cleared first, so that what is read back stems
// from the test's own open. Bytes written through the handle are collected at the terminal's other
// end, which shows that the intended device was opened. Failed opens must give a null handle, and
// a report line when RSX_OPT_REPORT is set.
class PortOpen : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(openPseudoTerminal(&terminal));
        serialsim_line_forget();
    }
    void TearDown() override { closePseudoTerminal(&terminal); }

    PseudoTerminal terminal;
};

TEST_F(PortOpen, GivesTheDefaultsAndKeepsTheStopBits)
{
    // Two stop bits set beforehand must survive the open.
    int other = open(terminal.slave, O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    termios before{};
    tcgetattr(other, &before);
    before.c_cflag |= CSTOPB;
    tcsetattr(other, TCSANOW, &before);

    rsx_handle *port = rsxOpenPort(terminal.slave, 0);
    ASSERT_NE(port, nullptr);
    EXPECT_GE(port->port_fd, 0);
    EXPECT_EQ(rsxQueryFileHandle(port), port->port_fd);
    EXPECT_STREQ(rsxQueryDeviceName(port), terminal.slave);
    EXPECT_EQ(port->last_error, RSX_OK);
    EXPECT_EQ(port->lock_held, 0);
    EXPECT_EQ(port->configured, 1);
    EXPECT_EQ(port->options, 0u);
    EXPECT_EQ(port->speed_index, RSX_SPEED_9600);
    EXPECT_EQ(port->size_index, RSX_BITS_8);
    EXPECT_EQ(port->read_timeout, 600);
    EXPECT_EQ(fcntl(port->port_fd, F_GETFL) & O_NONBLOCK, 0) << "descriptor left non-blocking";

    termios line{};
    ASSERT_EQ(tcgetattr(port->port_fd, &line), 0);
    EXPECT_EQ(cfgetispeed(&line), speed_t(B9600));
    EXPECT_EQ(cfgetospeed(&line), speed_t(B9600));
    EXPECT_TRUE(line.c_cflag & CREAD);
    EXPECT_TRUE(line.c_cflag & CLOCAL);
    EXPECT_TRUE(line.c_cflag & CSTOPB);
    EXPECT_FALSE(line.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(line.c_oflag & OPOST);
    EXPECT_EQ(line.c_cc[VMIN], 0);
    // VTIME is a single byte counting tenths of a second, so 600 is capped at 255, or 25.5
    // seconds; with VMIN 0 a read may return without data after that time.
    EXPECT_EQ(line.c_cc[VTIME], 255) << "600 tenths wait as long as the terminal allows";

    // Character size and parity as written (the pseudo-terminal forces them).
    termios written{};
    ASSERT_TRUE(serialsim_line_last(port->port_fd, &written));
    EXPECT_EQ(written.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_FALSE(written.c_cflag & PARENB);
    EXPECT_FALSE(written.c_iflag & INPCK);
    EXPECT_FALSE(written.c_cflag & (CRTSCTS | HUPCL));
    EXPECT_FALSE(written.c_iflag & (IXON | IXOFF | IXANY));

    EXPECT_EQ(rsxClosePort(port), RSX_OK);
    close(other);
}

// A stable name as udev makes them for USB adapters: 60 characters, far
// more than device_path holds. The whole path is opened; device_path and
// the report lines keep its first 25 characters.
TEST_F(PortOpen, OpensALongPathWholeAndKeepsItsCutCopy)
{
    char directory[] = "/tmp/rsxpXXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    std::string link = std::string(directory) + "/usb-Acme_Serial_Adapter_AB50285BI-if00-port0";
    // 15 characters of directory and 45 of name; the cut copy therefore ends inside the link's
    // name.
    ASSERT_EQ(link.size(), 60u);
    ASSERT_EQ(symlink(terminal.slave, link.c_str()), 0);
    const std::string cut = link.substr(0, 25);

    rsx_handle *port = nullptr;
    EXPECT_EQ(printedBy([&] { port = rsxOpenPort(link.c_str(), RSX_OPT_REPORT); }), "");
    // Not a fatal assertion: the link and the directory below still have to be removed when the
    // open fails.
    EXPECT_NE(port, nullptr);
    if (port != nullptr) {
        EXPECT_STREQ(port->device_path, cut.c_str());
        EXPECT_STREQ(rsxQueryDeviceName(port), cut.c_str());
        EXPECT_EQ(rsxPuts(port, "through the link\n"), 17);
        EXPECT_EQ(collectFromPort(terminal, 17), "through the link\n");
        // Speed index 18 is refused, which makes the library print a line with the name it has
        // stored.
        EXPECT_EQ(printedBy([&] { rsxSetParameters(port, 18, RSX_BITS_8, RSX_PARITY_NONE); }),
                  reportLine("rsxSetParameters", cut.c_str(), RSX_ERR_SPEED));
        rsxClosePort(port);
    }
    unlink(link.c_str());
    rmdir(directory);
}

// A path longer than any the kernel takes is refused before the lock step.
TEST_F(PortOpen, PathLongerThanTheKernelTakesReportsCode14)
{
    const std::string path = "/tmp/" + std::string(PATH_MAX, 'x');
    // A non-null start value shows that the call itself returned null.
    rsx_handle *port = reinterpret_cast<rsx_handle *>(1);
    EXPECT_EQ(printedBy([&] { port = rsxOpenPort(path.c_str(), RSX_OPT_LOCKFILE | RSX_OPT_REPORT); }),
              reportLine("rsxOpenPort", path.substr(0, 25).c_str(), RSX_ERR_DEVICE_OPEN));
    EXPECT_EQ(port, nullptr);
}

// Paths of the kernel's limit and one and two characters over it: slashes
// in front of the pseudo-terminal's path, so the longest still leads to
// it. The limit counts the terminating zero: 4095 characters are taken
// whole (lock and open), 4096 and more refused before anything is touched.
class PathAtTheLimit : public PortOpen, public testing::WithParamInterface<size_t> {};

TEST_P(PathAtTheLimit, IsTakenUpTo4095Characters)
{
    const size_t length = GetParam();
    // Several leading slashes count as one, so the padding changes the length and not the target.
    // For a 10-character terminal path and a length of 4095, 4085 slashes go in front.
    std::string path = std::string(length - std::strlen(terminal.slave), '/') + terminal.slave;
    ASSERT_EQ(path.size(), length);
    // Named after the short path: the lock taken through the padded path must be the same file.
    const LockName lock = nodeLockName(terminal.slave);
    removeLockLeftovers(lock);
    const std::string shown(25, '/');

    rsx_handle *port = reinterpret_cast<rsx_handle *>(1);
    std::string printed = printedBy([&] { port = rsxOpenPort(path.c_str(), RSX_OPT_LOCKFILE | RSX_OPT_REPORT); });
    if (length < PATH_MAX) {
        EXPECT_EQ(printed, "");
        ASSERT_NE(port, nullptr);
        EXPECT_STREQ(port->device_path, shown.c_str());
        EXPECT_EQ(readFile(lock.lockPath), lockContent(getpid()));
        EXPECT_EQ(rsxPuts(port, "at the limit\n"), 13);
        EXPECT_EQ(collectFromPort(terminal, 13), "at the limit\n");
        EXPECT_EQ(rsxClosePort(port), RSX_OK);
    } else {
        EXPECT_EQ(printed, reportLine("rsxOpenPort", shown.c_str(), RSX_ERR_DEVICE_OPEN));
        EXPECT_EQ(port, nullptr);
    }
    struct stat unused {};
    // Holds for both branches: closing has removed the lock, or the refused open made none. lstat
    // would also find a dangling link.
    EXPECT_NE(lstat(lock.lockPath.c_str(), &unused), 0) << "no lock file is left";
    removeLockLeftovers(lock);
}

INSTANTIATE_TEST_SUITE_P(Lengths, PathAtTheLimit,
                         testing::Values(size_t{PATH_MAX - 1}, size_t{PATH_MAX}, size_t{PATH_MAX + 1}),
                         [](const testing::TestParamInfo<size_t> &info) { return std::to_string(info.param); });

TEST_F(PortOpen, NullPathReportsOnlyWhenAsked)
{
    rsx_handle *port = reinterpret_cast<rsx_handle *>(1);
    EXPECT_EQ(printedBy([&] { port = rsxOpenPort(nullptr, 0); }), "");
    EXPECT_EQ(port, nullptr);
    // There is no handle yet, so the option argument decides about the report, and the line
    // carries no device name.
    EXPECT_EQ(printedBy([&] { port = rsxOpenPort(nullptr, RSX_OPT_REPORT); }),
              reportLine("rsxOpenPort", RSX_ERR_NULL));
    EXPECT_EQ(port, nullptr);
}

TEST_F(PortOpen, MissingDeviceReportsCode14)
{
    rsx_handle *port = reinterpret_cast<rsx_handle *>(1);
    EXPECT_EQ(printedBy([&] { port = rsxOpenPort("/nonexistent/ttyS99", RSX_OPT_REPORT); }),
              reportLine("rsxOpenPort", "/nonexistent/ttyS99", RSX_ERR_DEVICE_OPEN));
    EXPECT_EQ(port, nullptr);
    EXPECT_EQ(printedBy([&] { port = rsxOpenPort("/nonexistent/ttyS99", 0); }), "");
    EXPECT_EQ(port, nullptr);
}

// Runs in a child so that the cap and the used-up heap do not reach the other tests. The child
// returns 0 when both opens fail, 1 when one succeeds, 3 when the cap cannot be set and 4 when it
// has no effect.
TEST_F(PortOpen, NoMemoryForTheHandleReportsCode12)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "memory cannot be exhausted under the address sanitizer";
#else
    // In a child: cap the address space near its present size, use up the
    // heap, then open.
    ChildResult child = runInChild([&] {
        rlimit limit{};
        if (getrlimit(RLIMIT_AS, &limit) != 0)
            return 3;
        limit.rlim_cur = 0;
        FILE *status = std::fopen("/proc/self/statm", "r");
        unsigned long pages = 0;
        if (status == nullptr || std::fscanf(status, "%lu", &pages) != 1)
            return 3;
        std::fclose(status);
        // The first field of statm is the process size in pages. With 2000 pages of 4096 bytes the
        // cap is 8192000 + 1048576 = 9240576 bytes, which leaves 1 MiB to fill.
        limit.rlim_cur = pages * sysconf(_SC_PAGESIZE) + (1ul << 20);
        if (setrlimit(RLIMIT_AS, &limit) != 0)
            return 3;
        // At most 64 MiB of attempts: where the cap is not enforced, give up.
        size_t used = 0;
        // Large blocks go first, then halves down to 8 bytes, so that the gaps left over are
        // filled as well. Nothing is freed, as the opens below must find the heap exhausted.
        for (size_t size = 4096; size >= 8; size /= 2) {
            while (used < (64ul << 20) && std::malloc(size) != nullptr)
                used += size;
        }
        if (used >= (64ul << 20))
            return 4;
        // The open without the option comes along to prove its silence: the output may hold just
        // one line, that of the second open.
        rsx_handle *quiet = rsxOpenPort(terminal.slave, 0);
        rsx_handle *port = rsxOpenPort(terminal.slave, RSX_OPT_REPORT);
        return quiet == nullptr && port == nullptr ? 0 : 1;
    });
    if (child.status == 3 || child.status == 4)
        GTEST_SKIP() << "the address space cannot be capped here";
    EXPECT_EQ(child.status, 0);
    EXPECT_EQ(child.output, reportLine("rsxOpenPort", RSX_ERR_NO_MEMORY));
#endif
}

struct BlockingCase {
    uint32_t options;
    bool nonBlocking;
};

class PortBlocking : public PortOpen, public testing::WithParamInterface<BlockingCase> {};

TEST_P(PortBlocking, SettlesTheDescriptorAndClearsImmediateRead)
{
    rsx_handle *port = rsxOpenPort(terminal.slave, GetParam().options);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ((fcntl(port->port_fd, F_GETFL) & O_NONBLOCK) != 0, GetParam().nonBlocking);
    // The immediate-read bit shows in the descriptor's mode and is dropped from the stored
    // options; the other bits stay as given.
    EXPECT_EQ(port->options, GetParam().options & ~RSX_OPT_IMMEDIATE_READ);
    rsxClosePort(port);
}

INSTANTIATE_TEST_SUITE_P(
    Options, PortBlocking,
    testing::Values(BlockingCase{0, false}, BlockingCase{RSX_OPT_NO_CARRIER_WAIT, false},
                    BlockingCase{RSX_OPT_IMMEDIATE_READ, true},
                    BlockingCase{RSX_OPT_NO_CARRIER_WAIT | RSX_OPT_IMMEDIATE_READ, true},
                    BlockingCase{RSX_OPT_SYNC_WRITE | RSX_OPT_REPORT, false}));

TEST_F(PortOpen, SyncWriteOpensForSynchronousWrites)
{
    rsx_handle *port = rsxOpenPort(terminal.slave, RSX_OPT_SYNC_WRITE);
    ASSERT_NE(port, nullptr);
    // On Linux O_SYNC includes the O_DSYNC bit, so the whole mask is compared; a test for non-zero
    // would accept O_DSYNC alone.
    EXPECT_EQ(fcntl(port->port_fd, F_GETFL) & O_SYNC, O_SYNC);
    rsxClosePort(port);
}

TEST_F(PortOpen, CloseReleasesTheDescriptor)
{
    rsx_handle *port = rsxOpenPort(terminal.slave, RSX_OPT_REPORT);
    ASSERT_NE(port, nullptr);
    // Saved first, as the handle must not be used after the close.
    int fd = port->port_fd;
    EXPECT_EQ(printedBy([&] { EXPECT_EQ(rsxClosePort(port), RSX_OK); }), "");
    EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "descriptor still open after close";
}

} // namespace
