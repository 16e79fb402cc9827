// One owner per port, whatever happens around the lock: links re-made
// while processes open the port by several names, holders killed at any
// moment, a foreign file linked to the lock path again and again, forks
// while another thread takes locks. Ports are pseudo-terminals, whose lock
// files (/var/lock/LCK..<n>) the fixture removes; every loop is bounded in
// rounds and in time, and what is checked is who owned what, and what is
// left, not how fast.
#include "rsxlib.h"

#include "child_process.h"
#include "lock/lock_file.h"
#include "lock/new_lock_file.h"
#include "lock_names.h"
#include "pseudo_terminal.h"
#include "stderr_capture.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <new>
#include <random>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A child that should long have ended by now is taken as hung.
constexpr int CHILD_GUARD_SECONDS = 30;

bool exists(const std::string &path)
{
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

mode_t modeOf(const std::string &path)
{
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 ? (status.st_mode & 07777) : 0;
}

Clock::time_point after(int milliseconds)
{
    return Clock::now() + std::chrono::milliseconds(milliseconds);
}

// Forks a child that runs `body` and ends; a guard alarm ends one that hangs.
template <typename Body>
pid_t startChild(Body body)
{
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        alarm(CHILD_GUARD_SECONDS);
        body();
        _exit(0);
    }
    return pid;
}

// Opens `path` with the lock and closes it again: whether it opened.
bool openAndClose(const char *path)
{
    rsx_handle *port = rsxOpenPort(path, RSX_OPT_LOCKFILE);
    if (port == nullptr)
        return false;
    rsxClosePort(port);
    return true;
}

// Waits for `pid`; its exit status, or -1 when it did not exit normally.
int endOf(pid_t pid)
{
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// A `T` in memory shared with the children forked after it was made.
template <typename T>
class Shared {
public:
    Shared()
    {
        void *memory = mmap(nullptr, sizeof(T), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        value = memory == MAP_FAILED ? nullptr : new (memory) T{};
    }
    ~Shared()
    {
        if (value != nullptr)
            munmap(value, sizeof(T));
    }
    Shared(const Shared &) = delete;
    Shared &operator=(const Shared &) = delete;

    T *value;
};

// Two pseudo-terminals, ports 0 and 1, with the names of their locks, and
// a free name for a link beside them.
class OneOwner : public testing::Test {
protected:
    void SetUp() override
    {
        name = uniqueLockName();
        removeLockLeftovers(name);
        for (int index = 0; index < 2; ++index) {
            ASSERT_TRUE(openPseudoTerminal(&terminals[index]));
            locks[index] = nodeLockName(terminals[index].slave);
            removeLockLeftovers(locks[index]);
            struct stat status {};
            ASSERT_EQ(stat(terminals[index].slave, &status), 0);
            ports[index] = status.st_rdev;
        }
    }
    void TearDown() override
    {
        for (int index = 0; index < 2; ++index) {
            removeLockLeftovers(locks[index]);
            closePseudoTerminal(&terminals[index]);
        }
        removeLockLeftovers(name);
    }

    // Nothing of the two ports' locks is left in the lock folder.
    void expectNothingLeft()
    {
        for (const LockName &lock : locks) {
            EXPECT_FALSE(exists(lock.lockPath)) << lock.lockPath << " left behind";
            EXPECT_EQ(privateLockFiles(lock).size(), 0u) << "private files of " << lock.lockPath << " left behind";
        }
    }

    LockName name;
    PseudoTerminal terminals[2];
    LockName locks[2];
    dev_t ports[2] = {};
};

// Two owners of one port ------------------------------------------------------------

// What one opener counted.
struct OpenerCount {
    int opener;    // which opener counted
    int opens;     // successful opens
    int overlaps;  // opens that found the port held by another opener
    int elsewhere; // opens that reached neither port
};

constexpr int MAX_OPENS = 20000;

// What the openers of TwoOwners share with the test while they run.
struct OpenersRunning {
    std::atomic<bool> stop;
    std::atomic<int> opens[3]; // of each opener so far
};

// Opens `path` with the lock again and again until `running` says stop,
// telling its opens there, and counts the opens that found the port they
// reached held by another opener: while an opener owns a port, it holds
// the flock of that port's marker file (`markers`, one for each port).
OpenerCount openInTurns(const dev_t ports[2], const std::string markers[2], const std::string &path,
                        OpenersRunning *running, int opener)
{
    OpenerCount count{};
    int held[2] = {open(markers[0].c_str(), O_RDONLY | O_CLOEXEC), open(markers[1].c_str(), O_RDONLY | O_CLOEXEC)};
    for (int round = 0; round < MAX_OPENS && !running->stop.load(); ++round) {
        rsx_handle *port = rsxOpenPort(path.c_str(), RSX_OPT_LOCKFILE);
        if (port == nullptr)
            continue;
        running->opens[opener].store(++count.opens);
        struct stat status {};
        fstat(rsxQueryFileHandle(port), &status);
        int which = status.st_rdev == ports[0] ? 0 : status.st_rdev == ports[1] ? 1 : -1;
        if (which < 0) {
            ++count.elsewhere;
        } else if (flock(held[which], LOCK_EX | LOCK_NB) != 0) {
            ++count.overlaps;
        } else {
            const timespec hold{0, 20000};
            nanosleep(&hold, nullptr);
            flock(held[which], LOCK_UN);
        }
        rsxClosePort(port);
    }
    close(held[0]);
    close(held[1]);
    return count;
}

// A path to `target` that the kernel follows but whose resolved form passes
// PATH_MAX on the way: two links, each into folders twelve deep of 200
// characters a name. The folders are held open to be removed again.
class PathPastPathMax {
public:
    bool make(const std::string &target)
    {
        if (mkdtemp(root) == nullptr)
            return false;
        const std::string folder(200, 'd');
        std::string half;
        for (int level = 0; level < HALF; ++level)
            half += (level == 0 ? "" : "/") + folder;
        int fd = open(root, O_DIRECTORY | O_CLOEXEC);
        for (int level = 0; level < 2 * HALF && fd >= 0; ++level) {
            folders.push_back(fd);
            if (mkdirat(fd, folder.c_str(), 0700) != 0)
                return false;
            fd = openat(fd, folder.c_str(), O_DIRECTORY | O_CLOEXEC);
        }
        if (fd < 0)
            return false;
        folders.push_back(fd);
        path = std::string(root) + "/first/second/port";
        return symlinkat(half.c_str(), folders[0], "first") == 0 &&
               symlinkat(half.c_str(), folders[HALF], "second") == 0 &&
               symlinkat(target.c_str(), folders.back(), "port") == 0;
    }
    ~PathPastPathMax()
    {
        if (!folders.empty()) {
            unlinkat(folders.back(), "port", 0);
            unlinkat(folders[HALF], "second", 0);
            unlinkat(folders[0], "first", 0);
        }
        for (size_t level = folders.size(); level-- > 1;) {
            close(folders[level]);
            unlinkat(folders[level - 1], std::string(200, 'd').c_str(), AT_REMOVEDIR);
        }
        if (!folders.empty())
            close(folders[0]);
        rmdir(root);
    }

    std::string path;

private:
    static constexpr int HALF = 12;
    char root[32] = "/tmp/rsxlongXXXXXX";
    std::vector<int> folders;
};

struct OverlapCase {
    const char *name;
    bool swapLink; // the third opener opens a link that is re-made again and again
};

class TwoOwners : public OneOwner, public testing::WithParamInterface<OverlapCase> {
protected:
    void TearDown() override
    {
        for (const char *marker : {".owner0", ".owner1"})
            unlink((name.link + marker).c_str());
        OneOwner::TearDown();
    }
};

// Three processes open port 0, port 1 and a third name for 1.5 s, and on
// until each has opened its port (however long the forks take to get
// going; 20 s at most): a link that is removed and made again, now to
// port 0, now to port 1 (as rm and ln -s do), or a path to port 0 past
// PATH_MAX. No port ever has two owners, and the third name reaches its
// ports.
TEST_P(TwoOwners, NeverHappen)
{
    PathPastPathMax longPath;
    std::string third = name.link;
    if (GetParam().swapLink) {
        ASSERT_EQ(symlink(terminals[0].slave, third.c_str()), 0);
    } else {
        ASSERT_TRUE(longPath.make(terminals[0].slave));
        third = longPath.path;
        char resolved[PATH_MAX];
        errno = 0;
        ASSERT_EQ(realpath(third.c_str(), resolved), nullptr) << "the path resolves within PATH_MAX";
        ASSERT_EQ(errno, ENAMETOOLONG);
        struct stat status {};
        ASSERT_EQ(stat(third.c_str(), &status), 0) << "the kernel cannot follow the path";
        ASSERT_EQ(status.st_rdev, ports[0]);
    }
    const std::string markers[2] = {name.link + ".owner0", name.link + ".owner1"};
    for (const std::string &marker : markers)
        writeFile(marker, "", 0600);
    const std::string paths[3] = {terminals[0].slave, terminals[1].slave, third};
    Shared<OpenersRunning> running;
    ASSERT_NE(running.value, nullptr);
    int counts[2];
    ASSERT_EQ(pipe(counts), 0);
    pid_t openers[3];
    for (int opener = 0; opener < 3; ++opener)
        openers[opener] = startChild([&] {
            OpenerCount count = openInTurns(ports, markers, paths[opener], running.value, opener);
            count.opener = opener;
            write(counts[1], &count, sizeof count);
        });
    close(counts[1]);

    const Clock::time_point least = after(1500), most = after(20000); // below the openers' guard
    auto allOpened = [&] {
        for (const std::atomic<int> &opens : running.value->opens)
            if (opens.load() == 0)
                return false;
        return true;
    };
    int swaps = 0;
    while (Clock::now() < most && (Clock::now() < least || !allOpened())) {
        if (GetParam().swapLink) {
            unlink(third.c_str());
            symlink(terminals[++swaps % 2].slave, third.c_str());
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    running.value->stop.store(true);
    for (pid_t opener : openers)
        EXPECT_EQ(endOf(opener), 0) << "an opener did not end";
    OpenerCount total{};
    int thirdOpens = 0;
    for (int opener = 0; opener < 3; ++opener) {
        OpenerCount count{};
        ASSERT_EQ(read(counts[0], &count, sizeof count), static_cast<ssize_t>(sizeof count));
        if (count.opener == 2)
            thirdOpens = count.opens;
        total.opens += count.opens;
        total.overlaps += count.overlaps;
        total.elsewhere += count.elsewhere;
    }
    close(counts[0]);

    EXPECT_EQ(total.overlaps, 0) << "opens that found their port owned by another process";
    EXPECT_EQ(total.elsewhere, 0);
    EXPECT_GT(thirdOpens, 0) << "the third name never opened a port";
    RecordProperty("opens", total.opens);
    RecordProperty("link_swaps", swaps);
    unlink(name.link.c_str());
    expectNothingLeft();
    EXPECT_FALSE(exists(name.lockPath)) << "a lock named after the link";
}

INSTANTIATE_TEST_SUITE_P(Table, TwoOwners,
                         testing::Values(OverlapCase{"LinkRemadeBetweenTwoPorts", true},
                                         OverlapCase{"PathPastPathMax", false}),
                         [](const testing::TestParamInfo<OverlapCase> &info) { return std::string(info.param.name); });

// A path past PATH_MAX is locked under its port's own name: the port is
// the same, whichever name a process opens it by first.
TEST_F(OneOwner, PathPastPathMaxTakesItsPortsLock)
{
    PathPastPathMax longPath;
    ASSERT_TRUE(longPath.make(terminals[0].slave));
    rsx_handle *port = rsxOpenPort(longPath.path.c_str(), RSX_OPT_LOCKFILE | RSX_OPT_REPORT);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(readFile(locks[0].lockPath), lockContent(getpid()));
    ChildResult other = runInChild([&] {
        return rsxOpenPort(terminals[0].slave, RSX_OPT_LOCKFILE | RSX_OPT_REPORT) == nullptr ? 0 : 99;
    });
    EXPECT_EQ(other.status, 0) << "another process opened the port by its own name";
    EXPECT_EQ(other.output, reportLine("createLockFile", terminals[0].slave, RSX_ERR_LOCKED) +
                                reportLine("rsxOpenPort", terminals[0].slave, RSX_ERR_LOCKED));
    EXPECT_EQ(printedBy([&] { rsxClosePort(port); }), "");
    expectNothingLeft();
}

// A path that leads to no node is refused with code 14 before any lock is
// taken: none under its own name, none under its target's.
struct UnresolvableCase {
    const char *name;
    const char *target; // of the link; "SELF" for the link itself
};

class UnresolvablePath : public OneOwner, public testing::WithParamInterface<UnresolvableCase> {};

TEST_P(UnresolvablePath, IsRefusedWithCode14AndNoLock)
{
    std::string target = GetParam().target;
    if (target == "SELF")
        target = name.link;
    else
        target = name.link + target;
    ASSERT_EQ(symlink(target.c_str(), name.link.c_str()), 0);
    rsx_handle *port = reinterpret_cast<rsx_handle *>(1);
    EXPECT_EQ(printedBy([&] { port = rsxOpenPort(name.link.c_str(), RSX_OPT_LOCKFILE | RSX_OPT_REPORT); }),
              reportLine("rsxOpenPort", name.link.c_str(), RSX_ERR_DEVICE_OPEN));
    EXPECT_EQ(port, nullptr);
    LockName targetLock = nodeLockName(target);
    EXPECT_FALSE(exists(name.lockPath)) << "a lock named after the link";
    EXPECT_FALSE(exists(targetLock.lockPath)) << "a lock named after the link's target";
    EXPECT_EQ(privateLockFiles(name).size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, UnresolvablePath,
                         testing::Values(UnresolvableCase{"DanglingLink", ".gone"},
                                         UnresolvableCase{"LinkToItself", "SELF"},
                                         UnresolvableCase{"IntoAMissingFolder", ".gone/port"}),
                         [](const testing::TestParamInfo<UnresolvableCase> &info) { return std::string(info.param.name); });

// Killed holders ------------------------------------------------------------------

// How a killed holder took its locks.
struct KillCase {
    const char *name;
    bool privateName; // by a file with a private name, linked to the lock path
};

// Where a holder is in its lock steps, kept in memory it shares with the
// test: `begun` counts the steps it started, `ended` those it finished.
// Once the holder is dead, begun > ended says the kill landed inside one.
struct HolderSteps {
    std::atomic<int> begun;
    std::atomic<int> ended;
};

class KilledHolder : public OneOwner, public testing::WithParamInterface<KillCase> {
protected:
    void SetUp() override
    {
        OneOwner::SetUp();
        ASSERT_NE(steps, nullptr);
    }

    // Takes and gives up port 0's lock until killed, telling each step.
    void holdInTurns()
    {
        const char *lockPath = locks[0].lockPath.c_str();
        for (int round = 0; round < MAX_OPENS * 10; ++round) {
            steps->begun.store(round + 1);
            if (!GetParam().privateName) {
                openAndClose(terminals[0].slave);
            } else {
                NewLockFile made;
                if (makePrivateLockFile(lockPath, 0660, &made) == RSX_OK && placeNewLockFile(&made, lockPath) == 0)
                    unlink(lockPath);
            }
            steps->ended.store(round + 1);
        }
    }

    Shared<HolderSteps> shared;
    HolderSteps *steps = shared.value;
};

// A holder is killed at a random moment once it has done one whole lock
// step (the first, slowest one, with all that a fresh process does first),
// within twice that step's time, so that kills fall anywhere in the steps
// after it. Again and again, until 200 kills have landed inside a step and
// one has left a file: each time, the port opens again at once, and at the
// end nothing is left. How long a fork takes to reach the steps does not
// matter; the bound of 120 s is for a machine on which they are never
// reached.
TEST_P(KilledHolder, NeverKeepsThePort)
{
    constexpr int WANTED = 200;
    std::mt19937 random(static_cast<unsigned>(getpid()));
    const Clock::time_point end = after(120000);
    int kills = 0, inside = 0, leftBehind = 0, refused = 0, neverStepped = 0;
    std::string firstRefusal;
    while (Clock::now() < end && (inside < WANTED || leftBehind == 0) && neverStepped == 0) {
        steps->begun.store(0);
        steps->ended.store(0);
        pid_t holder = startChild([&] { holdInTurns(); });
        while (steps->begun.load() == 0 && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        const Clock::time_point begun = Clock::now();
        while (steps->ended.load() == 0 && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        if (steps->ended.load() == 0) {
            ++neverStepped;
        } else {
            const long step = static_cast<long>(
                std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - begun).count());
            std::uniform_int_distribution<long> pause(0, std::max(2 * step, 1000L));
            std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
        }
        kill(holder, SIGKILL);
        waitpid(holder, nullptr, 0);
        ++kills;
        if (steps->begun.load() > steps->ended.load())
            ++inside;
        if (exists(locks[0].lockPath) || !privateLockFiles(locks[0]).empty())
            ++leftBehind;
        rsx_handle *port = nullptr;
        std::string printed = printedBy([&] { port = rsxOpenPort(terminals[0].slave, RSX_OPT_LOCKFILE | RSX_OPT_REPORT); });
        if (port != nullptr)
            rsxClosePort(port);
        else if (refused++ == 0)
            firstRefusal = printed;
    }
    EXPECT_EQ(refused, 0) << "the port stayed locked after a kill; first refusal:\n" << firstRefusal;
    EXPECT_EQ(neverStepped, 0) << "a holder never finished a lock step";
    EXPECT_GE(inside, WANTED) << "only " << inside << " of " << kills << " kills landed inside the lock steps in 120 s";
    EXPECT_GT(leftBehind, 0) << "none of " << inside << " kills inside the lock steps left anything: the test proves nothing";
    RecordProperty("kills", kills);
    RecordProperty("kills_inside_the_steps", inside);
    RecordProperty("kills_leaving_a_file", leftBehind);
    expectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(Table, KilledHolder,
                         testing::Values(KillCase{"OpeningAndClosing", false},
                                         KillCase{"ByPrivateName", true}),
                         [](const testing::TestParamInfo<KillCase> &info) { return std::string(info.param.name); });

// What a holder killed while taking a lock by a private name leaves: its
// private file, alone or as a second link of a lock that names it.
struct RemnantCase {
    const char *name;
    bool lock;       // a lock naming the owner, with the private file as its second link
    bool ownerAlive; // the owner is our parent, else a process that has ended
};

class Remnant : public OneOwner, public testing::WithParamInterface<RemnantCase> {};

TEST_P(Remnant, OfAnEndedProcessIsRemovedByTheNextOpen)
{
    const pid_t owner = GetParam().ownerAlive ? getppid() : deadProcess();
    const std::string privateFile =
        "/var/lock/LTMP." + std::to_string(owner) + ".Ab12Cd." + locks[0].base;
    writeFile(privateFile, lockContent(owner), 0660);
    if (GetParam().lock) {
        ASSERT_EQ(link(privateFile.c_str(), locks[0].lockPath.c_str()), 0);
    }

    rsx_handle *port = nullptr;
    std::string printed = printedBy([&] { port = rsxOpenPort(terminals[0].slave, RSX_OPT_LOCKFILE | RSX_OPT_REPORT); });
    const std::string opened = port != nullptr ? "opened" : "refused";
    if (port != nullptr)
        rsxClosePort(port);
    if (GetParam().ownerAlive) {
        EXPECT_TRUE(exists(privateFile)) << "the private file of a live process was removed";
        unlink(privateFile.c_str());
    } else {
        EXPECT_FALSE(exists(privateFile));
    }
    if (GetParam().lock && GetParam().ownerAlive) {
        EXPECT_EQ(opened, "refused");
        EXPECT_EQ(printed, reportLine("createLockFile", terminals[0].slave, RSX_ERR_LOCK_READ) +
                               reportLine("rsxOpenPort", terminals[0].slave, RSX_ERR_LOCK_READ));
    } else {
        EXPECT_EQ(opened, "opened");
        EXPECT_EQ(printed, GetParam().lock ? reportLine("createLockFile", terminals[0].slave, RSX_NOTE_STALE_LOCK) : "");
    }
    unlink(locks[0].lockPath.c_str());
    expectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(Table, Remnant,
                         testing::Values(RemnantCase{"PrivateFileAlone", false, false},
                                         RemnantCase{"LockWithItsPrivateName", true, false},
                                         RemnantCase{"PrivateFileOfALiveProcess", false, true},
                                         RemnantCase{"LockWithThePrivateNameOfALiveProcess", true, true}),
                         [](const testing::TestParamInfo<RemnantCase> &info) { return std::string(info.param.name); });

// A foreign file linked to the lock path --------------------------------------------

// A file of another name is linked to port 0's lock path and removed from
// it again and again for 2 s (and on until it was linked once and the port
// opened once), while the port is opened and closed: the file's content
// and mode never change, whatever it holds.
class ForeignFile : public OneOwner, public testing::WithParamInterface<const char *> {};

TEST_P(ForeignFile, LinkedToTheLockPathIsNeverWritten)
{
    std::string content = GetParam();
    const size_t dead = content.find("DEAD");
    if (dead != std::string::npos)
        content.replace(dead, 4, std::to_string(deadProcess()));
    writeFile(name.aside, content, 0640);
    struct stat before {};
    ASSERT_EQ(lstat(name.aside.c_str(), &before), 0);

    std::atomic<bool> stop{false};
    std::atomic<int> linked{0};
    std::thread meddler([&] {
        const char *lockPath = locks[0].lockPath.c_str();
        for (int round = 0; round < MAX_OPENS * 10 && !stop; ++round) {
            if (link(name.aside.c_str(), lockPath) == 0)
                ++linked;
            unlink(lockPath);
        }
    });
    // 2 s, and on until the port opened and the file was linked (60 s at most).
    const Clock::time_point least = after(2000), most = after(60000);
    int opens = 0;
    for (int round = 0; round < MAX_OPENS && Clock::now() < most &&
                        (Clock::now() < least || opens == 0 || linked.load() == 0);
         ++round) {
        if (openAndClose(terminals[0].slave))
            ++opens;
    }
    stop = true;
    meddler.join();

    EXPECT_EQ(readFile(name.aside), content) << "the foreign file was written through the lock path";
    EXPECT_EQ(modeOf(name.aside), 0640u);
    struct stat now {};
    ASSERT_EQ(lstat(name.aside.c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, before.st_ino);
    EXPECT_EQ(now.st_size, before.st_size);
    EXPECT_GT(linked.load(), 0);
    EXPECT_GT(opens, 0) << "the port never opened: the test proves nothing";
    RecordProperty("opens", opens);
    RecordProperty("links", linked.load());
    unlink(locks[0].lockPath.c_str());
    expectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(Table, ForeignFile,
                         testing::Values("root:x:0:0:root:/root:/bin/sh\n", "      DEAD\n", ""));

// Forks while another thread takes locks ----------------------------------------------

// A thread opens and closes port 0 with the lock in a loop while the main
// thread forks children that each open port 1 with the lock and end: each
// child ends, with port 1 opened, long before its guard.
TEST_F(OneOwner, ChildForkedWhileAnotherThreadTakesALockCanTakeLocks)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's allocator keeps its locks across fork, so a child "
                    "of a threaded process can hang in malloc whatever the library does";
#endif
#if defined(TESTS_UNDER_EMULATOR)
    GTEST_SKIP() << "qemu-arm's lookup of file names (under its prefix) keeps its lock across fork, so "
                    "a child forked while another thread opens a file can hang in its first open "
                    "whatever the library does (the host build runs this test on the kernel's own fork)";
#endif
    // Far above what a child takes on a loaded machine; a hung child never ends.
    constexpr int CHILD_LIMIT_MS = 20000;
    std::atomic<bool> stop{false};
    std::thread taker([&] {
        for (int round = 0; round < MAX_OPENS * 10 && !stop; ++round)
            openAndClose(terminals[0].slave);
    });
    const Clock::time_point end = after(2000);
    int children = 0, hung = 0, failed = 0;
    long longest = 0; // ms
    while (Clock::now() < end && children < 200 && hung == 0) {
        std::fflush(nullptr);
        pid_t child = fork();
        if (child == 0) {
            _exit(openAndClose(terminals[1].slave) ? 0 : 1);
        }
        ++children;
        const Clock::time_point forked = Clock::now(), limit = after(CHILD_LIMIT_MS);
        int status = 0;
        pid_t ended = 0;
        while ((ended = waitpid(child, &status, WNOHANG)) == 0 && Clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        longest = std::max(longest, static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        Clock::now() - forked).count()));
        if (ended == 0) {
            ++hung;
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            ++failed;
        }
    }
    stop = true;
    taker.join();
    EXPECT_EQ(hung, 0) << "a child hung in its open";
    EXPECT_EQ(failed, 0) << "children that could not take port 1's lock";
    RecordProperty("children", children);
    RecordProperty("longest_child_ms", static_cast<int>(longest));
    expectNothingLeft();
}

} // namespace
