// The example program echo_lines, run on a pseudo-terminal: it echoes each
// line, holds the port's lock file while it runs and removes it on SIGTERM.
#include "lock_names.h"
#include "program_run.h"
#include "pseudo_terminal.h"

#include <csignal>
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

// True once the program has put the line into raw mode (until then the
// terminal would echo our input by itself).
bool waitForRawMode(int master, int seconds)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        termios settings{};
        if (tcgetattr(master, &settings) == 0 && !(settings.c_lflag & (ECHO | ICANON)) &&
            cfgetospeed(&settings) == B115200)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST(ExampleProgram, EchoesLinesAndReleasesThePort)
{
    PseudoTerminal terminal;
    ASSERT_TRUE(openPseudoTerminal(&terminal));
    LockName name = uniqueLockName();
    removeLockLeftovers(name);
    ASSERT_EQ(symlink(terminal.slave, name.link.c_str()), 0);
    // The lock goes by the terminal's own node, the link's target.
    LockName lock = nodeLockName(terminal.slave);
    removeLockLeftovers(lock);

    pid_t program = startCommand(commandWords(EMULATOR_COMMAND, EXAMPLE_PROGRAM, {name.link}));
    ASSERT_GT(program, 0);
    bool ready = waitForRawMode(terminal.master, 30);
    EXPECT_TRUE(ready) << "the program did not set up the port";
    if (ready) {
        EXPECT_EQ(readFile(lock.lockPath), lockContent(program));
        feedPort(terminal, "hello\n");
        EXPECT_EQ(collectFromPort(terminal, 6, 10000), "hello\n");
        feedPort(terminal, "second line\r\n");
        EXPECT_EQ(collectFromPort(terminal, 13, 10000), "second line\r\n");
    }

    kill(program, SIGTERM);
    int status = -1;
    waitpid(program, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    struct stat unused {};
    EXPECT_NE(lstat(lock.lockPath.c_str(), &unused), 0) << "lock file left behind";

    removeLockLeftovers(lock);
    removeLockLeftovers(name);
    closePseudoTerminal(&terminal);
}

} // namespace
