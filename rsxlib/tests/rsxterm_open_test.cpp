// rsxterm opening its port where the open is not simply granted: run by
// the user nobody on a port that a process of root's has locked, and on a
// 16550 (hostsim/serial's stand-in, loaded into rsxterm alone) whose clock
// cannot make the speed asked for. What the user is told and the exit
// status; under the emulator when cross-building.
#include "lock_names.h"
#include "preload_list.h"
#include "program_run.h"
#include "pseudo_terminal.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using Environment = std::vector<std::pair<std::string, std::string>>;

// Runs rsxterm with `arguments`, its standard input empty; as the user
// nobody, in no group of root's, when `asNobody`.
ProgramResult runRsxterm(const std::vector<std::string> &arguments, bool asNobody, const Environment &environment = {})
{
    std::vector<std::string> words;
    std::string program = RSXTERM_PROGRAM;
    if (asNobody) {
        words = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        program = copyForEveryone(RSXTERM_PROGRAM);
        if (program.empty())
            return ProgramResult{};
    }
    for (const std::string &word : commandWords(EMULATOR_COMMAND, program, arguments))
        words.push_back(word);
    ProgramResult result = runCommand(words, environment);
    if (asNobody)
        removeProgramCopy(program);
    return result;
}

// The board's pseudo-terminal, its far side the test's alone, and its lock
// removed at the end when it names the test or a process that has ended.
class RsxtermOpen : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(openPseudoTerminal(&board));
        ASSERT_EQ(fcntl(board.master, F_SETFD, FD_CLOEXEC), 0);
        lock = nodeLockName(board.slave).lockPath;
        removeOursOrStale();
    }
    void TearDown() override
    {
        removeOursOrStale();
        closePseudoTerminal(&board);
    }
    void removeOursOrStale()
    {
        const std::string content = readFile(lock);
        const int pid = std::atoi(content.c_str());
        if (!content.empty() && pid > 0 && (pid == getpid() || (kill(pid, 0) != 0 && errno == ESRCH)))
            unlink(lock.c_str());
    }
    // "pts/3" for /dev/pts/3: how rsxterm names a port.
    std::string portName() const { return std::string(board.slave).substr(5); }

    PseudoTerminal board;
    std::string lock;
};

// The port's device is open to everyone, its lock a file of root's that
// names the test's process, which nobody may neither write nor signal:
// the holder is named all the same, and --no-lock opens the port.
struct LockedCase {
    const char *name;
    bool noLock;
    int status;
    bool holderNamed;
};

class LockedForNobody : public RsxtermOpen, public testing::WithParamInterface<LockedCase> {};

TEST_P(LockedForNobody, IsToldWhoHoldsIt)
{
    if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "needs root and setpriv to run rsxterm as the user nobody";
    const LockedCase &c = GetParam();
    ASSERT_EQ(chmod(board.slave, 0666), 0);
    const std::string content = lockContent(getpid());
    writeFile(lock, content, 0644);
    std::string command = readFile("/proc/self/comm");
    command = command.substr(0, command.find('\n'));

    std::vector<std::string> arguments = {"--quiet-exit", "0", board.slave};
    if (c.noLock)
        arguments.insert(arguments.begin(), "--no-lock");
    ProgramResult result = runRsxterm(arguments, true);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.holderNamed ? "rsxterm: " + portName() + " is in use by process " +
                                              std::to_string(getpid()) + " (" + command + ")\n"
                                        : "");
    EXPECT_EQ(readFile(lock), content) << "the holder's lock changed";
}

INSTANTIATE_TEST_SUITE_P(Table, LockedForNobody,
                         testing::Values(LockedCase{"TakingTheLock", false, 3, true},
                                         LockedCase{"WithoutTheLock", true, 0, false}),
                         [](const testing::TestParamInfo<LockedCase> &info) { return std::string(info.param.name); });

// A 16550 with the PC's clock (115200 over a whole divisor) makes 100000
// bit/s as 115200: the start speed is refused with its line and status 1,
// no session at another speed.
TEST_F(RsxtermOpen, AStartSpeedTheUartCannotMakeIsRefused)
{
    struct StandIns {
        preload_list list;
        ~StandIns() { remove_preload_list(&list); }
    } standIns;
    ASSERT_EQ(make_preload_list({SERIAL_PRELOAD}, &standIns.list), 0) << standIns.list.problem;
    const bool emulated = *EMULATOR_COMMAND != '\0';
    const Environment environment = {
        emulated ? std::make_pair(std::string("QEMU_SET_ENV"), "LD_PRELOAD=" + standIns.list.value)
                 : std::make_pair(std::string("LD_PRELOAD"), standIns.list.value),
        {"ASAN_OPTIONS", "verify_asan_link_order=0"},
        {"SERIALSIM_PORT", board.slave},
        {"SERIALSIM_UART_CLOCK", "115200"}};

    feedPort(board, "velmora# ");
    ProgramResult refused = runRsxterm({"--speed", "100000", "--quiet-exit", "0", "--no-lock", board.slave}, false,
                                       environment);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "") << "a session began";
    EXPECT_EQ(refused.err, "rsxterm: " + portName() + " does not take 100000 bit/s (error 2)\n");

    // What the clock makes is taken.
    ProgramResult taken = runRsxterm({"--speed", "57600", "--quiet-exit", "0", "--no-lock", board.slave}, false,
                                     environment);
    EXPECT_EQ(taken.status, 0);
    EXPECT_EQ(taken.err, "");
}

} // namespace
