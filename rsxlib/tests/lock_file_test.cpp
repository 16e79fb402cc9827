// Port lock files in /var/lock. Every name used here is rsxt<pid>_<n>,
// which no real device has; the fixture removes whatever a test leaves.
#include "rsxlib.h"

#include "child_process.h"
#include "flock_holder.h"
#include "lock/lock_file.h"
#include "lock_names.h"
#include "pseudo_terminal.h"
#include "stderr_capture.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr uid_t NOBODY = 65534;

rsx_handle handleFor(const std::string &device, uint32_t options)
{
    rsx_handle handle{};
    handle.port_fd = -1;
    std::snprintf(handle.device_path, sizeof handle.device_path, "%s", device.c_str());
    handle.options = options;
    return handle;
}

mode_t modeOf(const std::string &path)
{
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 ? (status.st_mode & 07777) : 0;
}

bool isLink(const std::string &path)
{
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

bool exists(const std::string &path)
{
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

class LockFiles : public testing::Test {
protected:
    void SetUp() override
    {
        name = uniqueLockName();
        removeLockLeftovers(name);
        handle = handleFor(name.device, RSX_OPT_LOCKFILE | RSX_OPT_REPORT);
    }
    void TearDown() override { removeLockLeftovers(name); }

    std::string line(int code, const char *operation = "createLockFile") const
    {
        return reportLine(operation, handle.device_path, code);
    }

    LockName name;
    rsx_handle handle{};
};

// Names ---------------------------------------------------------------------

class LockNames : public testing::TestWithParam<std::pair<const char *, const char *>> {};

TEST_P(LockNames, UseTheBaseNameOfTheNode)
{
    rsx_handle handle = handleFor("/dev/ttyS9", 0);
    char path[LOCK_PATH_SIZE];
    EXPECT_EQ(buildLockName(&handle, GetParam().first, path), RSX_OK);
    EXPECT_STREQ(path, GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LockNames,
    testing::Values(std::pair<const char *, const char *>{"/dev/ttyS1", "/var/lock/LCK..ttyS1"},
                    std::pair<const char *, const char *>{"ttyUSB0", "/var/lock/LCK..ttyUSB0"},
                    std::pair<const char *, const char *>{"/dev/pts/7", "/var/lock/LCK..7"},
                    std::pair<const char *, const char *>{"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0",
                                                          "/var/lock/LCK..usb-FTDI_FT232R_USB_UART_A50285"},
                    std::pair<const char *, const char *>{"../../etc/passwd", "/var/lock/LCK..passwd"}));

TEST(LockNameNull, NullPathIsReported)
{
    rsx_handle handle = handleFor("/dev/ttyS1", RSX_OPT_REPORT);
    int result = 0;
    EXPECT_EQ(printedBy([&] { result = buildLockName(&handle, "/dev/ttyS1", nullptr); }),
              reportLine("buildLockName", "/dev/ttyS1", RSX_ERR_NULL));
    EXPECT_EQ(result, RSX_ERR_NULL);
    EXPECT_EQ(handle.last_error, RSX_ERR_NULL);
}

// Taking a free lock ----------------------------------------------------------

class NewLock : public LockFiles, public testing::WithParamInterface<mode_t> {};

TEST_P(NewLock, HoldsOurIdWithMode0660WhateverTheMask)
{
    mode_t saved = umask(GetParam());
    int result = -1;
    std::string printed = printedBy([&] { result = createLockFile(&handle); });
    umask(saved);
    EXPECT_EQ(result, RSX_OK);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(handle.lock_held, 1);
    EXPECT_EQ(modeOf(name.lockPath), 0660u);

    std::string content = readFile(name.lockPath);
    std::string digits = std::to_string(getpid());
    EXPECT_EQ(content, std::string(10 - digits.size(), ' ') + digits + "\n");
}

INSTANTIATE_TEST_SUITE_P(Masks, NewLock, testing::Values(mode_t(0), mode_t(022), mode_t(077), mode_t(0777)));

// Existing locks --------------------------------------------------------------

TEST_F(LockFiles, OurOwnLockStaysUnchanged)
{
    for (const std::string &content : {lockContent(getpid()), std::to_string(getpid())}) {
        writeFile(name.lockPath, content, 0640);
        struct stat before {};
        lstat(name.lockPath.c_str(), &before);
        handle.lock_held = 0;
        int result = -1;
        EXPECT_EQ(printedBy([&] { result = createLockFile(&handle); }), "");
        EXPECT_EQ(result, RSX_OK);
        EXPECT_EQ(handle.lock_held, 1);
        struct stat after {};
        lstat(name.lockPath.c_str(), &after);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(readFile(name.lockPath), content);
        EXPECT_EQ(modeOf(name.lockPath), 0640u);
    }
}

TEST_F(LockFiles, LockOfALiveProcessRefuses)
{
    const std::string content = lockContent(getppid());
    writeFile(name.lockPath, content, 0644);
    int result = -1;
    EXPECT_EQ(printedBy([&] { result = createLockFile(&handle); }), line(RSX_ERR_LOCKED));
    EXPECT_EQ(result, RSX_ERR_LOCKED);
    EXPECT_EQ(handle.last_error, RSX_ERR_LOCKED);
    EXPECT_EQ(handle.lock_held, 0);
    EXPECT_EQ(readFile(name.lockPath), content);
}

// Replaces "DEAD" in `content` by `pid` and "LIVE" by the id of a live
// process other than ours.
std::string withOwner(std::string content, pid_t dead)
{
    size_t at = content.find("DEAD");
    if (at != std::string::npos)
        content.replace(at, 4, std::to_string(dead));
    at = content.find("LIVE");
    if (at != std::string::npos)
        content.replace(at, 4, std::to_string(getppid()));
    return content;
}

// The leading number names the owner; what follows it does not matter.
class LiveOwner : public LockFiles, public testing::WithParamInterface<const char *> {};

TEST_P(LiveOwner, ContentNamingALiveProcessRefuses)
{
    const std::string content = withOwner(GetParam(), 0);
    writeFile(name.lockPath, content, 0644);
    int result = -1;
    EXPECT_EQ(printedBy([&] { result = createLockFile(&handle); }), line(RSX_ERR_LOCKED));
    EXPECT_EQ(result, RSX_ERR_LOCKED);
    EXPECT_EQ(handle.lock_held, 0);
    EXPECT_EQ(readFile(name.lockPath), content);
}

// Process 1 is always alive.
INSTANTIATE_TEST_SUITE_P(Table, LiveOwner,
                         testing::Values("  1x\n", "1 prog user\n", "      LIVE someprog user\n",
                                         "\t LIVE", "LIVE\r\n"));

struct StaleCase {
    const char *name;
    std::string content; // "DEAD" stands for the id of an ended process
    bool reported;
};

class StaleLock : public LockFiles, public testing::WithParamInterface<StaleCase> {};

// The content of the file open as `fd`.
std::string contentOf(int fd)
{
    char text[256];
    ssize_t length = pread(fd, text, sizeof text, 0);
    return length > 0 ? std::string(text, static_cast<size_t>(length)) : std::string();
}

TEST_P(StaleLock, IsReplacedByANewFileKeepingItsPermissions)
{
    std::string content = withOwner(GetParam().content, deadProcess());
    writeFile(name.lockPath, content, 0604);
    int old = open(name.lockPath.c_str(), O_RDONLY); // the stale file, after it has lost its name
    ASSERT_GE(old, 0);
    int result = -1;
    std::string printed = printedBy([&] { result = createLockFile(&handle); });
    EXPECT_EQ(result, RSX_OK);
    EXPECT_EQ(handle.last_error, RSX_OK) << "the stale note is never stored";
    EXPECT_EQ(handle.lock_held, 1);
    EXPECT_EQ(printed, GetParam().reported ? line(RSX_NOTE_STALE_LOCK) : "");
    EXPECT_EQ(readFile(name.lockPath), lockContent(getpid()));
    EXPECT_EQ(modeOf(name.lockPath), 0604u);
    struct stat stale {}, lock {};
    fstat(old, &stale);
    lstat(name.lockPath.c_str(), &lock);
    EXPECT_NE(lock.st_ino, stale.st_ino) << "the stale file was rewritten, not replaced";
    EXPECT_EQ(stale.st_nlink, 0u) << "the stale file kept its name";
    EXPECT_EQ(contentOf(old), content) << "the stale file was written into";
    close(old);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StaleLock,
    testing::Values(StaleCase{"DeadProcess", "  DEAD\n", true}, StaleCase{"Empty", "", false},
                    StaleCase{"DeadProcessWithText", "DEAD someprog user\n", true},
                    StaleCase{"DeadProcessNoLineFeed", "\tDEAD", true},
                    StaleCase{"Garbage", "garbage\n", true}, StaleCase{"Zero", "         0\n", true},
                    StaleCase{"MinusOne", "        -1\n", true}, StaleCase{"Negative", "   -4242\n", true},
                    StaleCase{"TextBeforeNumber", "x1\n", true}, StaleCase{"LineFeedOnly", "\n", true},
                    StaleCase{"ZeroWithText", "0 prog\n", true},
                    StaleCase{"TooLarge", "99999999999\n", true},
                    StaleCase{"Binary", std::string("\x01\x00\x00\x00", 4), true}),
    [](const testing::TestParamInfo<StaleCase> &info) { return std::string(info.param.name); });

// A file named as the device of `name` (at name.link), which the open
// resolves to and so takes the lock of `name`: a device that does not
// exist is refused before the lock is looked at.
std::string standInDevice(const LockName &name)
{
    writeFile(name.link, "", 0600);
    return name.link;
}

// A link planted at the lock path -------------------------------------------

class PlantedLink : public LockFiles, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        LockFiles::SetUp();
        ASSERT_NE(mkdtemp(directory), nullptr);
        target = std::string(directory) + "/target";
        if (GetParam())
            writeFile(target, "precious\n", 0644);
        ASSERT_EQ(symlink(target.c_str(), name.lockPath.c_str()), 0);
    }
    void TearDown() override
    {
        unlink(target.c_str());
        rmdir(directory);
        LockFiles::TearDown();
    }
    void expectUntouched()
    {
        EXPECT_TRUE(isLink(name.lockPath));
        if (GetParam())
            EXPECT_EQ(readFile(target), "precious\n");
        else
            EXPECT_FALSE(exists(target)) << "the link's target was created";
    }

    char directory[32] = "/tmp/rsxlinkXXXXXX";
    std::string target;
};

TEST_P(PlantedLink, IsNeverFollowed)
{
    int result = -1;
    EXPECT_EQ(printedBy([&] { result = createLockFile(&handle); }), line(RSX_ERR_LOCK_READ));
    EXPECT_EQ(result, RSX_ERR_LOCK_READ);
    EXPECT_EQ(handle.lock_held, 0);
    expectUntouched();

    const std::string device = standInDevice(name);
    rsx_handle *port = nullptr;
    EXPECT_EQ(printedBy([&] { port = rsxOpenPort(device.c_str(), RSX_OPT_LOCKFILE | RSX_OPT_REPORT); }),
              reportLine("createLockFile", device.c_str(), RSX_ERR_LOCK_READ) +
                  reportLine("rsxOpenPort", device.c_str(), RSX_ERR_LOCK_READ));
    EXPECT_EQ(port, nullptr);
    expectUntouched();
}

INSTANTIATE_TEST_SUITE_P(TargetPresent, PlantedLink, testing::Bool());

// Something other than a regular file at the lock path -----------------------

class NotAFile : public LockFiles, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        LockFiles::SetUp();
        if (GetParam())
            ASSERT_EQ(mkfifo(name.lockPath.c_str(), 0660), 0);
        else
            ASSERT_EQ(mkdir(name.lockPath.c_str(), 0770), 0);
    }
};

TEST_P(NotAFile, IsRefusedWithCode8WithoutWaiting)
{
    const std::string device = standInDevice(name);
    // In a child under an alarm, so that an open that waits fails the test.
    ChildResult child = runInChild([&] {
        alarm(10);
        int result = createLockFile(&handle);
        rsx_handle *port = rsxOpenPort(device.c_str(), RSX_OPT_LOCKFILE | RSX_OPT_REPORT);
        return port == nullptr ? result : 99;
    });
    EXPECT_EQ(child.status, RSX_ERR_LOCK_READ);
    EXPECT_EQ(child.output, line(RSX_ERR_LOCK_READ) + reportLine("createLockFile", device.c_str(), RSX_ERR_LOCK_READ) +
                                reportLine("rsxOpenPort", device.c_str(), RSX_ERR_LOCK_READ));
    struct stat status {};
    ASSERT_EQ(lstat(name.lockPath.c_str(), &status), 0);
    EXPECT_EQ(S_ISFIFO(status.st_mode), GetParam());
}

INSTANTIATE_TEST_SUITE_P(FifoOrDirectory, NotAFile, testing::Bool());

// Two processes for one lock ---------------------------------------------------

struct RaceCase {
    const char *name;
    bool present;        // false: no lock file at the start of a round
    std::string content; // "DEAD" stands for the id of an ended process
};

class Race : public LockFiles, public testing::WithParamInterface<RaceCase> {};

TEST_P(Race, OfTwoProcessesExactlyOneWins)
{
    rsx_handle quiet = handleFor(name.device, RSX_OPT_LOCKFILE);
    const pid_t dead = deadProcess();
    for (int round = 0; round < 40; ++round) {
        if (GetParam().present)
            writeFile(name.lockPath, withOwner(GetParam().content, dead), 0644);
        int go[2], results[2], hold[2];
        ASSERT_EQ(pipe(go), 0);
        ASSERT_EQ(pipe(results), 0);
        ASSERT_EQ(pipe(hold), 0);
        pid_t children[2];
        for (int index = 0; index < 2; ++index) {
            children[index] = fork();
            if (children[index] == 0) {
                close(go[1]);
                close(results[0]);
                close(hold[1]);
                char byte;
                read(go[0], &byte, 1); // wait for the start
                rsx_handle mine = quiet;
                unsigned char result[2] = {static_cast<unsigned char>(index),
                                           static_cast<unsigned char>(createLockFile(&mine))};
                write(results[1], result, 2);
                read(hold[0], &byte, 1); // stay alive until both have decided
                _exit(0);
            }
        }
        close(go[0]);
        close(results[1]);
        close(hold[0]);
        close(go[1]); // start both
        unsigned char outcome[2] = {99, 99}; // by child
        for (int reported = 0; reported < 2; ++reported) {
            unsigned char result[2];
            ASSERT_EQ(read(results[0], result, 2), 2);
            outcome[result[0] & 1] = result[1];
        }
        std::string content = readFile(name.lockPath);
        close(hold[1]);
        close(results[0]);
        for (pid_t child : children)
            waitpid(child, nullptr, 0);

        int winners = (outcome[0] == RSX_OK) + (outcome[1] == RSX_OK);
        int losers = (outcome[0] == RSX_ERR_LOCKED) + (outcome[1] == RSX_ERR_LOCKED);
        ASSERT_EQ(winners, 1) << "round " << round;
        ASSERT_EQ(losers, 1) << "round " << round;
        pid_t winner = outcome[0] == RSX_OK ? children[0] : children[1];
        EXPECT_EQ(content, lockContent(winner)) << "round " << round;
        unlink(name.lockPath.c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Race,
                         testing::Values(RaceCase{"Absent", false, ""},
                                         RaceCase{"DeadProcess", true, "      DEAD\n"},
                                         RaceCase{"Empty", true, ""}, RaceCase{"Garbage", true, "garbage\n"}),
                         [](const testing::TestParamInfo<RaceCase> &info) { return std::string(info.param.name); });

// Failures that need another user or a limit ---------------------------------------

// Runs `body` in a child that has become the user nobody, in no group of
// root's.
template <typename Body>
ChildResult asNobody(Body body)
{
    return runInChild([&] {
        if (setgroups(0, nullptr) != 0 || setgid(NOBODY) != 0 || setuid(NOBODY) != 0)
            return 99;
        return body();
    });
}

TEST_F(LockFiles, StaleLockThatCannotBeReplacedReportsCode7)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to make a lock file of another user";
    writeFile(name.lockPath, "garbage\n", 0644);
    ChildResult child = asNobody([&] { return createLockFile(&handle); });
    EXPECT_EQ(child.status, RSX_ERR_LOCK_CREATE);
    EXPECT_EQ(child.output, line(RSX_NOTE_STALE_LOCK) + line(RSX_ERR_LOCK_CREATE));
    EXPECT_EQ(readFile(name.lockPath), "garbage\n");
}

TEST_F(LockFiles, ProcessWeMayNotSignalCountsAsAlive)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to probe a process of another user";
    const std::string content = lockContent(getpid()); // root's process, seen by nobody
    writeFile(name.lockPath, content, 0644);
    ChildResult child = asNobody([&] { return createLockFile(&handle); });
    EXPECT_EQ(child.status, RSX_ERR_LOCKED);
    EXPECT_EQ(child.output, line(RSX_ERR_LOCKED));
    EXPECT_EQ(readFile(name.lockPath), content);
}

// createLockFile in a process that may not write a single byte to a file.
static int createLockFileWithNoRoom(rsx_handle *handle)
{
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit none{0, 0};
    if (setrlimit(RLIMIT_FSIZE, &none) != 0)
        return 99;
    return createLockFile(handle);
}

TEST_F(LockFiles, NothingWrittenReportsCode10AndLeavesNoLock)
{
    ChildResult child = runInChild([&] { return createLockFileWithNoRoom(&handle); });
    EXPECT_EQ(child.status, RSX_ERR_LOCK_WRITE);
    EXPECT_EQ(child.output, line(RSX_ERR_LOCK_WRITE));
    EXPECT_FALSE(exists(name.lockPath));
}

TEST_F(LockFiles, StaleLockThatCannotBeWrittenReportsCode10)
{
    writeFile(name.lockPath, "garbage\n", 0644);
    ChildResult child = runInChild([&] { return createLockFileWithNoRoom(&handle); });
    EXPECT_EQ(child.status, RSX_ERR_LOCK_WRITE);
    EXPECT_EQ(child.output, line(RSX_NOTE_STALE_LOCK) + line(RSX_ERR_LOCK_WRITE));
    EXPECT_NE(readFile(name.lockPath), lockContent(getpid()));
}

// The lock through open and close --------------------------------------------

// A port reached through a link to a pseudo-terminal: its lock is named
// after the terminal's device node, /dev/pts/<n>, whatever name opens it.
class LockedPort : public LockFiles {
protected:
    void SetUp() override
    {
        LockFiles::SetUp();
        ASSERT_TRUE(openPseudoTerminal(&terminal));
        ASSERT_EQ(symlink(terminal.slave, name.link.c_str()), 0);
        handle = handleFor(name.link, RSX_OPT_LOCKFILE | RSX_OPT_REPORT);
        lock = nodeLockName(terminal.slave);
        removeLockLeftovers(lock);
    }
    void TearDown() override
    {
        removeLockLeftovers(lock);
        closePseudoTerminal(&terminal);
        LockFiles::TearDown();
    }
    rsx_handle *openPort() { return rsxOpenPort(name.link.c_str(), RSX_OPT_LOCKFILE | RSX_OPT_REPORT); }

    PseudoTerminal terminal;
    LockName lock; // the terminal's lock
};

TEST_F(LockedPort, LivesFromOpenToClose)
{
    rsx_handle *port = openPort();
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->lock_held, 1);
    EXPECT_EQ(readFile(lock.lockPath), lockContent(getpid()));
    EXPECT_FALSE(exists(name.lockPath)) << "the lock is named after the link, not the device";
    EXPECT_EQ(printedBy([&] { EXPECT_EQ(rsxClosePort(port), RSX_OK); }), "");
    EXPECT_FALSE(exists(lock.lockPath));
}

TEST_F(LockedPort, StaleLockIsReplacedAndTheOpenSucceeds)
{
    writeFile(lock.lockPath, lockContent(deadProcess()), 0664);
    rsx_handle *port = nullptr;
    EXPECT_EQ(printedBy([&] { port = openPort(); }), line(RSX_NOTE_STALE_LOCK));
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(readFile(lock.lockPath), lockContent(getpid()));
    rsxClosePort(port);
}

TEST_F(LockedPort, LockOfALiveProcessFailsTheOpen)
{
    const std::string content = lockContent(getppid());
    writeFile(lock.lockPath, content, 0644);
    rsx_handle *port = reinterpret_cast<rsx_handle *>(1);
    EXPECT_EQ(printedBy([&] { port = openPort(); }),
              line(RSX_ERR_LOCKED) + line(RSX_ERR_LOCKED, "rsxOpenPort"));
    EXPECT_EQ(port, nullptr);
    EXPECT_EQ(readFile(lock.lockPath), content);
}

// A device that does not exist has no node to resolve: the open is
// refused before any lock is taken.
TEST_F(LockedPort, FailedOpenRemovesTheLockItTook)
{
    rsx_handle *port = reinterpret_cast<rsx_handle *>(1);
    rsx_handle missing = handleFor(name.device, RSX_OPT_LOCKFILE | RSX_OPT_REPORT);
    EXPECT_EQ(printedBy([&] { port = rsxOpenPort(name.device.c_str(), missing.options); }),
              reportLine("rsxOpenPort", missing.device_path, RSX_ERR_DEVICE_OPEN));
    EXPECT_EQ(port, nullptr);
    EXPECT_FALSE(exists(name.lockPath)) << "lock file left behind by a failed open";
}

TEST_F(LockedPort, FailedOpenKeepsALockThisProcessAlreadyHeld)
{
    rsx_handle *first = openPort();
    ASSERT_NE(first, nullptr);
    // A folder named as the terminal's node: the same lock, but no device.
    const std::string folder = name.link + ".d";
    const std::string twin = folder + "/" + lock.base;
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(twin.c_str(), 0700), 0);
    EXPECT_EQ(rsxOpenPort(twin.c_str(), RSX_OPT_LOCKFILE), nullptr);
    rmdir(twin.c_str());
    rmdir(folder.c_str());
    EXPECT_EQ(readFile(lock.lockPath), lockContent(getpid()));
    rsxClosePort(first);
    EXPECT_FALSE(exists(lock.lockPath));
}

// The user nobody opens a port whose device only root may open (a
// pseudo-terminal of the test's): the lock is judged before the device is
// opened, so a port that another process holds is reported as locked, not
// as a device that cannot be opened; a free port's lock, taken by nobody
// in the shared lock folder, goes again when the device then refuses.
struct AnotherUserCase {
    const char *name;
    bool held;      // the lock names the test's own (root's) live process
    int code;       // what both report lines carry
    bool lockTaken; // the lock call succeeded, so only the open reports
};

class OpenedByAnotherUser : public LockedPort, public testing::WithParamInterface<AnotherUserCase> {};

TEST_P(OpenedByAnotherUser, IsJudgedByTheLockFirst)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to open a port as the user nobody";
    const AnotherUserCase &c = GetParam();
    const std::string content = lockContent(getpid());
    if (c.held)
        writeFile(lock.lockPath, content, 0644);
    const char *device = terminal.slave;
    ASSERT_EQ(chmod(device, 0600), 0);
    ChildResult child = asNobody([&] {
        if (access(device, R_OK | W_OK) == 0)
            return 98; // the user may open the device after all
        return rsxOpenPort(device, RSX_OPT_LOCKFILE | RSX_OPT_REPORT) == nullptr ? 0 : 1;
    });
    ASSERT_NE(child.status, 98) << "nobody may open " << device;
    EXPECT_EQ(child.status, 0) << "the open succeeded";
    EXPECT_EQ(child.output, (c.lockTaken ? "" : reportLine("createLockFile", device, c.code)) +
                                reportLine("rsxOpenPort", device, c.code));
    EXPECT_EQ(readFile(lock.lockPath), c.held ? content : "");
    EXPECT_EQ(exists(lock.lockPath), c.held) << "the lock nobody took is left";
    EXPECT_EQ(privateLockFiles(lock), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Table, OpenedByAnotherUser,
    testing::Values(AnotherUserCase{"LockedByAProcessOfRoot", true, RSX_ERR_LOCKED, false},
                    AnotherUserCase{"Free", false, RSX_ERR_DEVICE_OPEN, true}),
    [](const testing::TestParamInfo<AnotherUserCase> &info) { return std::string(info.param.name); });

// While a port is open, its lock file is removed, replaced or linked
// behind the handle's back; the close must leave whatever is there now
// alone.
struct MeddleCase {
    const char *name;
    // Acts on the lock path (`aside` is free for another file); returns the
    // content expected there after the close, or "" when no file is
    // expected.
    std::string (*meddle)(const std::string &lockPath, const std::string &aside);
};

class LockNoLongerOurs : public LockedPort, public testing::WithParamInterface<MeddleCase> {};

TEST_P(LockNoLongerOurs, IsLeftAloneAndReportedAtClose)
{
    rsx_handle *port = openPort();
    ASSERT_NE(port, nullptr);
    // Kept open, so that a new file cannot get the taken file's inode.
    int taken = open(lock.lockPath.c_str(), O_RDONLY);
    const std::string expected = GetParam().meddle(lock.lockPath, name.aside);
    int result = -1;
    EXPECT_EQ(printedBy([&] { result = rsxClosePort(port); }),
              line(RSX_ERR_LOCK_REMOVE, "deleteLockFile") + line(RSX_ERR_LOCK_REMOVE, "rsxClosePort"));
    EXPECT_EQ(result, RSX_OK);
    close(taken);
    if (expected.empty())
        EXPECT_FALSE(exists(lock.lockPath));
    else
        EXPECT_EQ(readFile(lock.lockPath), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LockNoLongerOurs,
    testing::Values(
        MeddleCase{"Removed",
                   [](const std::string &path, const std::string &) {
                       unlink(path.c_str());
                       return std::string();
                   }},
        // Another file, though it names us: not the lock this handle took.
        MeddleCase{"ReplacedByAnotherFileNamingUs",
                   [](const std::string &path, const std::string &) {
                       writeFile(path, lockContent(getpid()), 0644);
                       return lockContent(getpid());
                   }},
        // The same file, now naming another live process.
        MeddleCase{"RewrittenForAnotherProcess",
                   [](const std::string &path, const std::string &) {
                       std::FILE *file = std::fopen(path.c_str(), "r+");
                       if (file != nullptr) {
                           std::fputs(lockContent(getppid()).c_str(), file);
                           std::fclose(file);
                       }
                       return lockContent(getppid());
                   }},
        // The same file, now also the name of another.
        MeddleCase{"GivenASecondLink",
                   [](const std::string &path, const std::string &aside) {
                       link(path.c_str(), aside.c_str());
                       return lockContent(getpid());
                   }}),
    [](const testing::TestParamInfo<MeddleCase> &info) { return std::string(info.param.name); });

// Two handles of one process share the lock, and closing the first removes
// it. Another process then takes the port; closing our second handle must
// not remove that process's lock, and we must not get the port back.
TEST_F(LockedPort, CloseLeavesTheLockOfAProcessThatTookThePortSince)
{
    rsx_handle *first = openPort();
    rsx_handle *second = openPort();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    rsxClosePort(first);
    ASSERT_FALSE(exists(lock.lockPath));

    int taken[2], release[2];
    ASSERT_EQ(pipe(taken), 0);
    ASSERT_EQ(pipe(release), 0);
    std::fflush(nullptr);
    pid_t other = fork();
    if (other == 0) {
        close(taken[0]);
        close(release[1]);
        rsx_handle *port = openPort();
        char byte = port != nullptr ? 'y' : 'n';
        write(taken[1], &byte, 1);
        read(release[0], &byte, 1);
        rsxClosePort(port);
        _exit(0);
    }
    close(taken[1]);
    close(release[0]);
    char byte = 0;
    ASSERT_EQ(read(taken[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y') << "the other process could not take the free port";

    EXPECT_EQ(printedBy([&] { rsxClosePort(second); }),
              line(RSX_ERR_LOCK_REMOVE, "deleteLockFile") + line(RSX_ERR_LOCK_REMOVE, "rsxClosePort"));
    EXPECT_EQ(readFile(lock.lockPath), lockContent(other));
    rsx_handle *again = reinterpret_cast<rsx_handle *>(1);
    EXPECT_EQ(printedBy([&] { again = openPort(); }), line(RSX_ERR_LOCKED) + line(RSX_ERR_LOCKED, "rsxOpenPort"));
    EXPECT_EQ(again, nullptr);

    close(release[1]);
    close(taken[0]);
    waitpid(other, nullptr, 0);
    EXPECT_FALSE(exists(lock.lockPath)) << "the other process's close left its lock";
}

// Names of one port -------------------------------------------------------------

// The names a user may give one port: the terminal's own node, a link
// named as udev names USB adapters (60 characters, in a folder of its
// own), and a link to that link.
enum PortNameKind { OWN_NAME, BY_ID_LINK, LINK_TO_LINK };

struct SharedLockCase {
    const char *name;
    PortNameKind first;  // the name this process opens
    PortNameKind second; // the name another process then opens
};

class OnePortTwoNames : public LockedPort, public testing::WithParamInterface<SharedLockCase> {
protected:
    void SetUp() override
    {
        LockedPort::SetUp();
        ASSERT_NE(mkdtemp(folder), nullptr);
        byId = std::string(folder) + "/usb-Acme_Serial_A50285BI-if00-port0";
        ASSERT_EQ(byId.size(), 60u);
        ASSERT_EQ(symlink(terminal.slave, byId.c_str()), 0);
        chain = std::string(folder) + "/console";
        ASSERT_EQ(symlink(byId.c_str(), chain.c_str()), 0);
    }
    void TearDown() override
    {
        unlink(chain.c_str());
        unlink(byId.c_str());
        rmdir(folder);
        LockedPort::TearDown();
    }
    std::string path(PortNameKind kind) const
    {
        return kind == OWN_NAME ? std::string(terminal.slave) : kind == BY_ID_LINK ? byId : chain;
    }

    char folder[40] = "/tmp/rsxserialbyidXXXXXX";
    std::string byId, chain;
};

TEST_P(OnePortTwoNames, ShareOneLock)
{
    const std::string first = path(GetParam().first);
    const std::string second = path(GetParam().second);
    rsx_handle *port = rsxOpenPort(first.c_str(), RSX_OPT_LOCKFILE | RSX_OPT_REPORT);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(readFile(lock.lockPath), lockContent(getpid()));

    ChildResult other = runInChild([&] {
        alarm(10);
        return rsxOpenPort(second.c_str(), RSX_OPT_LOCKFILE | RSX_OPT_REPORT) == nullptr ? 0 : 99;
    });
    rsx_handle shown = handleFor(second, RSX_OPT_REPORT); // the cut copy of the path
    EXPECT_EQ(other.status, 0) << "the other process opened the port by its other name";
    EXPECT_EQ(other.output, reportLine("createLockFile", shown.device_path, RSX_ERR_LOCKED) +
                                reportLine("rsxOpenPort", shown.device_path, RSX_ERR_LOCKED));
    EXPECT_EQ(readFile(lock.lockPath), lockContent(getpid()));

    EXPECT_EQ(printedBy([&] { rsxClosePort(port); }), "");
    EXPECT_FALSE(exists(lock.lockPath));
}

INSTANTIATE_TEST_SUITE_P(
    Table, OnePortTwoNames,
    testing::Values(SharedLockCase{"LinkThenOwnName", BY_ID_LINK, OWN_NAME},
                    SharedLockCase{"OwnNameThenLink", OWN_NAME, BY_ID_LINK},
                    SharedLockCase{"LinkToLinkThenLink", LINK_TO_LINK, BY_ID_LINK}),
    [](const testing::TestParamInfo<SharedLockCase> &info) { return std::string(info.param.name); });

// A lock file with a second link --------------------------------------------------

// Whatever it holds, a lock file that is also the name of another file is
// never written, truncated or removed: anyone may link another user's file
// into a world-writable lock folder. "DEAD" and "SELF" stand for the ids of
// an ended process and of this one.
class LinkedLock : public LockedPort, public testing::WithParamInterface<const char *> {};

TEST_P(LinkedLock, IsRefusedAndLeftAsItIs)
{
    std::string content = withOwner(GetParam(), deadProcess());
    size_t self = content.find("SELF");
    if (self != std::string::npos)
        content.replace(self, 4, std::to_string(getpid()));
    writeFile(name.aside, content, 0640);
    ASSERT_EQ(link(name.aside.c_str(), lock.lockPath.c_str()), 0);

    rsx_handle *port = reinterpret_cast<rsx_handle *>(1);
    EXPECT_EQ(printedBy([&] { port = openPort(); }),
              line(RSX_ERR_LOCK_READ) + line(RSX_ERR_LOCK_READ, "rsxOpenPort"));
    EXPECT_EQ(port, nullptr);
    EXPECT_EQ(readFile(name.aside), content);
    struct stat status {};
    ASSERT_EQ(lstat(lock.lockPath.c_str(), &status), 0);
    EXPECT_EQ(status.st_nlink, 2u);
    EXPECT_EQ(modeOf(name.aside), 0640u);
}

INSTANTIATE_TEST_SUITE_P(Table, LinkedLock,
                         testing::Values("root:x:0:0:root:/root:/bin/sh\n", "      DEAD\n", "", "      SELF\n"));

// Another process keeps the lock file under its flock ---------------------------

// Opening and closing wait only a short while (LOCK_WAIT_MS) for another
// process's flock on the lock file, then give up. The holder keeps its flock
// until the test lets it go, far longer than that: the call must come back
// while the flock is still held. How long it takes on a loaded machine is
// not the point, so the ceiling is generous; an alarm ends a call that hangs.
constexpr int WAIT_CEILING_MS = 20000;
constexpr unsigned HANG_ALARM_S = 60;

long long millisecondsSince(const std::chrono::steady_clock::time_point &start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
        .count();
}

TEST_F(LockedPort, OpenGivesUpOnALockKeptBusy)
{
    const std::string content = lockContent(deadProcess()); // stale: it would be replaced
    writeFile(lock.lockPath, content, 0644);
    FlockHolder holder = holdFlock(lock.lockPath, LOCK_EX);
    ASSERT_TRUE(holder.holding);
    rsx_handle *port = reinterpret_cast<rsx_handle *>(1);
    const auto start = std::chrono::steady_clock::now();
    alarm(HANG_ALARM_S);
    std::string printed = printedBy([&] { port = openPort(); });
    alarm(0);
    const long long waited = millisecondsSince(start);
    EXPECT_TRUE(flockTaken(lock.lockPath)) << "the call came back while the other process held on";
    letGo(&holder);
    EXPECT_EQ(port, nullptr);
    EXPECT_EQ(printed, line(RSX_ERR_LOCKED) + line(RSX_ERR_LOCKED, "rsxOpenPort"));
    EXPECT_EQ(readFile(lock.lockPath), content);
    EXPECT_GE(waited, LOCK_WAIT_MS);
    EXPECT_LT(waited, WAIT_CEILING_MS);
}

TEST_F(LockedPort, CloseGivesUpOnALockKeptBusy)
{
    rsx_handle *port = openPort();
    ASSERT_NE(port, nullptr);
    FlockHolder holder = holdFlock(lock.lockPath, LOCK_SH);
    ASSERT_TRUE(holder.holding);
    int result = -1;
    const auto start = std::chrono::steady_clock::now();
    alarm(HANG_ALARM_S);
    std::string printed = printedBy([&] { result = rsxClosePort(port); });
    alarm(0);
    const long long waited = millisecondsSince(start);
    EXPECT_TRUE(flockTaken(lock.lockPath)) << "the call came back while the other process held on";
    letGo(&holder);
    EXPECT_EQ(result, RSX_OK);
    EXPECT_EQ(printed, line(RSX_ERR_LOCK_REMOVE, "deleteLockFile") + line(RSX_ERR_LOCK_REMOVE, "rsxClosePort"));
    EXPECT_EQ(readFile(lock.lockPath), lockContent(getpid())) << "the lock file is left as it is";
    EXPECT_GE(waited, LOCK_WAIT_MS);
    EXPECT_LT(waited, WAIT_CEILING_MS);
}

// Threads of one process opening and closing one port behave as opens and
// closes made one after the other: every open finds the lock free or its
// own, and no file of the lock is left at the end.
TEST_F(LockedPort, ThreadsOpeningOnePortAllSucceed)
{
    constexpr int THREADS = 4;
    constexpr int ROUNDS = 2000;
    std::atomic<int> failedOpens{0};
    std::vector<std::thread> threads;
    for (int index = 0; index < THREADS; ++index)
        threads.emplace_back([&] {
            for (int round = 0; round < ROUNDS; ++round) {
                rsx_handle *port = rsxOpenPort(name.link.c_str(), RSX_OPT_LOCKFILE);
                if (port == nullptr)
                    ++failedOpens;
                else
                    rsxClosePort(port);
            }
        });
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(failedOpens.load(), 0);
    EXPECT_FALSE(exists(lock.lockPath));
    EXPECT_EQ(privateLockFiles(lock).size(), 0u) << "private lock files left in the lock directory";
}

} // namespace
