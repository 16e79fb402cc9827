// rsxterm's ends that a script meets besides its input's: a standard
// output that was closed before it started or whose reader has gone
// (`rsxterm ... | head -c 4`), and a network port whose server stops and
// starts again under --reconnect. Standard input is a pipe (scripted
// use); the board is a pseudo-terminal, served by ser2net for a network
// port. Under the emulator when cross-building.
#include "lock_names.h"
#include "program_run.h"
#include "pseudo_terminal.h"
#include "ser2net_server.h"
#include "wait_until.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

std::vector<std::string> rsxtermWords(const std::vector<std::string> &arguments)
{
    return commandWords(EMULATOR_COMMAND, RSXTERM_PROGRAM, arguments);
}

// Starts `words` with standard input, output and error on the given
// descriptors, -1 for one left closed (the test's own are close-on-exec).
pid_t startProcess(const std::vector<std::string> &words, int input, int output, int errors)
{
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    const int given[] = {input, output, errors};
    for (int fd = 0; fd < 3; ++fd) {
        if (given[fd] < 0)
            close(fd);
        else
            dup2(given[fd], fd);
    }
    std::vector<char *> argv;
    std::vector<std::string> copy = words;
    for (std::string &word : copy)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

// How process `pid` ended: its exit status, 128 + the signal that ended
// it, or -1 when it had not ended within `milliseconds` (then killed).
int endOf(pid_t pid, int milliseconds)
{
    int status = 0;
    if (!waitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, milliseconds, 20)) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int writeTo(const std::string &path)
{
    return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

// A board on a pseudo-terminal whose side is the test's alone and never
// makes the test wait, and a folder for what rsxterm prints.
class RsxtermEnds : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(openPseudoTerminal(&board));
        ASSERT_EQ(fcntl(board.master, F_SETFD, FD_CLOEXEC), 0);
        ASSERT_EQ(fcntl(board.master, F_SETFL, fcntl(board.master, F_GETFL) | O_NONBLOCK), 0);
        // Raw until a program opens the port: nothing the board says is
        // echoed back to it by the line's own settings.
        termios raw = {};
        ASSERT_EQ(tcgetattr(board.master, &raw), 0);
        cfmakeraw(&raw);
        ASSERT_EQ(tcsetattr(board.master, TCSANOW, &raw), 0);
        char made[] = "/tmp/rsxterm-ends.XXXXXX";
        ASSERT_NE(mkdtemp(made), nullptr);
        folder = made;
        lock = nodeLockName(board.slave).lockPath;
    }
    void TearDown() override
    {
        // What a failed test left running.
        for (pid_t pid : started) {
            if (waitpid(pid, nullptr, WNOHANG) == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
        removeStaleLock();
        closePseudoTerminal(&board);
        for (const char *file : {"/out", "/err"})
            unlink((folder + file).c_str());
        rmdir(folder.c_str());
    }

    pid_t startWith(const std::vector<std::string> &words, int input, int output, int errors)
    {
        pid_t pid = startProcess(words, input, output, errors);
        started.push_back(pid);
        return pid;
    }
    // A lock that an rsxterm of this test left (its process has ended):
    // the pseudo-terminal's number is the next test's once it is closed.
    void removeStaleLock()
    {
        const int pid = std::atoi(readFile(lock).c_str());
        if (pid > 0 && kill(pid, 0) != 0 && errno == ESRCH)
            unlink(lock.c_str());
    }
    // What has reached the board since the last look, added to `received`.
    void takeFromBoard()
    {
        char buffer[512];
        ssize_t n;
        while ((n = read(board.master, buffer, sizeof buffer)) > 0)
            received.append(buffer, static_cast<size_t>(n));
    }
    // Waits until `text` has reached the board, at most 10 s.
    bool boardReceives(const std::string &text)
    {
        return waitUntil(
            [&] {
                takeFromBoard();
                return received.find(text) != std::string::npos;
            },
            10000, 20);
    }
    // What rsxterm has said on its standard error: its first 64 KiB, so
    // that a flood of lines costs each look no more than that.
    std::string stderrText()
    {
        std::string said(65536, '\0');
        int fd = open((folder + "/err").c_str(), O_RDONLY | O_CLOEXEC);
        ssize_t n = fd >= 0 ? pread(fd, &said[0], said.size(), 0) : 0;
        if (fd >= 0)
            close(fd);
        said.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return said;
    }
    // Whether rsxterm has said `line` on its standard error, within 20 s.
    bool says(const std::string &line)
    {
        return waitUntil([&] { return stderrText().find(line) != std::string::npos; }, 20000, 20);
    }
    // The lines rsxterm said of its own (the library's report lines left out).
    std::vector<std::string> ownLines()
    {
        std::vector<std::string> lines;
        const std::string err = stderrText();
        for (size_t at = 0; at < err.size();) {
            size_t end = err.find('\n', at);
            end = end == std::string::npos ? err.size() : end + 1;
            if (err.compare(at, 9, "rsxterm: ") == 0)
                lines.push_back(err.substr(at, end - at));
            at = end;
        }
        return lines;
    }
    // Whether no process has the port open any more: the board's side
    // sees the hang-up.
    bool portClosed()
    {
        pollfd wait = {board.master, POLLIN, 0};
        return poll(&wait, 1, 0) >= 0 && (wait.revents & POLLHUP) != 0;
    }

    PseudoTerminal board;
    std::string folder;
    std::string lock;     // the port's lock file
    std::string received; // what has reached the board
    std::vector<pid_t> started;
};

// Standard output that takes nothing (its reader gone, or closed before
// rsxterm started) ends the session with a line and status 1, the port
// closed and its lock removed, whatever the board goes on saying; and
// the board's output is never sent back to it through a descriptor that
// standard output left free.
TEST_F(RsxtermEnds, AnOutputThatTakesNothingEndsTheSessionWithALine)
{
    const struct {
        const char *name;
        bool readerGoes;  // `| head -c 4`; otherwise `>&-`
        bool network;     // the port served by ser2net
        const char *said;
    } cases[] = {
        {"reader gone", true, false, "rsxterm: standard output: Broken pipe\n"},
        {"closed at start", false, false, "rsxterm: standard output is closed\n"},
        {"closed at start, network port", false, true, "rsxterm: standard output is closed\n"},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        Ser2netServer server;
        if (each.network) {
            if (ser2netProgram().empty()) {
                std::printf("(skipped: ser2net is not installed)\n");
                continue;
            }
            std::string why;
            ASSERT_TRUE(startSer2net(board.slave, &server, &why)) << why;
        }
        const std::string port = each.network ? ser2netAddress(server) : std::string(board.slave);
        int input[2];
        int piped[2];
        ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(piped, O_CLOEXEC), 0);
        const int errors = writeTo(folder + "/err");
        const int headOut = writeTo(folder + "/out");
        pid_t head = -1;
        if (each.readerGoes)
            head = startWith({"head", "-c", "4"}, piped[0], headOut, errors);
        const pid_t rsxterm = startWith(rsxtermWords({"--quiet-exit", "60", port}), input[0],
                                        each.readerGoes ? piped[1] : -1, errors);
        for (int fd : {input[0], piped[0], piped[1], errors, headOut})
            close(fd);
        if (each.readerGoes) {
            // The port is open: its lock names rsxterm.
            EXPECT_TRUE(waitUntil([&] { return readFile(lock) == lockContent(rsxterm); }, 20000, 20));
        }

        // The board talks until rsxterm has ended (at most 20 s).
        received.clear();
        int status = -1;
        int waitStatus = 0;
        for (int waited = 0; waited < 20000; waited += 50) {
            if (waitpid(rsxterm, &waitStatus, WNOHANG) == rsxterm) {
                status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
                break;
            }
            (void)!write(board.master, "0123456789\r\n", 12);
            takeFromBoard();
            pauseMs(50);
        }
        if (status == -1)
            status = endOf(rsxterm, 0);
        close(input[1]);
        takeFromBoard();

        EXPECT_EQ(status, 1);
        EXPECT_EQ(stderrText().substr(0, 1000), each.said);
        EXPECT_NE(access(lock.c_str(), F_OK), 0) << "the lock is left: " << readFile(lock);
        removeStaleLock();
        if (each.readerGoes) {
            EXPECT_EQ(endOf(head, 10000), 0);
            EXPECT_EQ(readFile(folder + "/out"), "0123");
        }
        EXPECT_EQ(received.size(), 0u) << "the board's output was sent back to it: " << received.substr(0, 36);
        stopSer2net(&server);
        EXPECT_TRUE(portClosed());
    }
}

// A terminal server that stops and starts again on the same address:
// rsxterm --reconnect says the port is gone, waits, says it is back, and
// the bytes go both ways again, the session ending as usual.
TEST_F(RsxtermEnds, ANetworkPortWhoseServerStartsAgainComesBack)
{
    if (ser2netProgram().empty())
        GTEST_SKIP() << "ser2net is not installed (scripts/install-deps installs it)";
    Ser2netServer server;
    std::string why;
    ASSERT_TRUE(startSer2net(board.slave, &server, &why)) << why;
    const std::string address = ser2netAddress(server);

    int input[2];
    ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
    const int output = writeTo(folder + "/out");
    const int errors = writeTo(folder + "/err");
    const pid_t rsxterm =
        startWith(rsxtermWords({"--reconnect", "--quiet-exit", "0.5", address}), input[0], output, errors);
    for (int fd : {input[0], output, errors})
        close(fd);
    ASSERT_EQ(write(input[1], "first\n", 6), 6);
    EXPECT_TRUE(boardReceives("first\n")) << received;

    // The server stops (its process has ended) ...
    const int port = server.port;
    stopSer2net(&server);
    ASSERT_TRUE(says("rsxterm: " + address + " is gone; waiting for " + address + " to come back\n"))
        << stderrText().substr(0, 1000);
    // ... and starts again on the same port.
    ASSERT_TRUE(startSer2netOn(board.slave, port, &server, &why)) << why;
    ASSERT_TRUE(says("rsxterm: " + address + " is back\n")) << stderrText().substr(0, 1000);

    ASSERT_EQ(write(input[1], "second\n", 7), 7);
    EXPECT_TRUE(boardReceives("second\n")) << received;
    EXPECT_EQ(received, "first\nsecond\n");
    feedPort(board, "reply\r\n");
    EXPECT_TRUE(waitUntil([&] { return readFile(folder + "/out") == "reply\r\n"; }, 10000, 20))
        << readFile(folder + "/out");

    close(input[1]);
    EXPECT_EQ(endOf(rsxterm, 30000), 0);
    EXPECT_EQ(readFile(folder + "/out"), "reply\r\n");
    EXPECT_EQ(ownLines(), (std::vector<std::string>{
                              "rsxterm: " + address + " is gone; waiting for " + address + " to come back\n",
                              "rsxterm: " + address + " is back\n",
                          }));
}

} // namespace
