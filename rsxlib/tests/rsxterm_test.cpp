// The program rsxterm, driven as a person drives it: in a terminal of
// its own (a tmux pane) against a pseudo-terminal whose far side the test
// plays as the board, typing keys and reading the screen; and in pipes,
// as scripts use it. Under the emulator when cross-building.
#include "fake_terminal_server.h"
#include "lock_names.h"
#include "preload_list.h"
#include "program_run.h"
#include "pseudo_terminal.h"
#include "ser2net_server.h"
#include "stderr_capture.h"
#include "sysfs_machines.h"
#include "sysfs_tree.h"
#include "tmux_pane.h"
#include "wait_until.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <regex>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

std::vector<std::string> rsxtermWords(const std::vector<std::string> &arguments)
{
    return commandWords(EMULATOR_COMMAND, RSXTERM_PROGRAM, arguments);
}

// "pts/3" for /dev/pts/3: how rsxterm names a port.
std::string portName(const PseudoTerminal &board)
{
    return std::string(board.slave).substr(5);
}

// What the board receives until `count` bytes have come or `milliseconds`
// have passed; while rsxterm has not opened the port yet the board's side
// reports a hang-up, which only means: nothing yet.
std::string boardReceives(const PseudoTerminal &board, size_t count, int milliseconds = 10000)
{
    std::string received;
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        int left = milliseconds - static_cast<int>((now.tv_sec - start.tv_sec) * 1000 +
                                                   (now.tv_nsec - start.tv_nsec) / 1000000);
        if (received.size() >= count || left <= 0)
            return received;
        pollfd ready = {board.master, POLLIN, 0};
        if (poll(&ready, 1, left) > 0 && (ready.revents & POLLIN)) {
            char buffer[512];
            ssize_t n = read(board.master, buffer, sizeof buffer);
            if (n > 0)
                received.append(buffer, static_cast<size_t>(n));
        } else {
            pauseMs(20);
        }
    }
}

std::string allByteValues()
{
    std::string bytes;
    for (int value = 0; value < 256; ++value)
        bytes += static_cast<char>(value);
    return bytes;
}

// The port's settings as the board's side sees them.
termios farSettings(const PseudoTerminal &board)
{
    termios settings = {};
    tcgetattr(board.master, &settings);
    return settings;
}

speed_t farSpeed(const PseudoTerminal &board)
{
    termios settings = farSettings(board);
    return cfgetospeed(&settings);
}

// A pseudo-terminal for the board, a folder for the test's files, and
// every lock file the test may leave removed at the end.
class RsxtermTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(openBoard(&board));
        folder = makeTree();
        ASSERT_FALSE(folder.empty());
    }
    void TearDown() override
    {
        for (const std::string &node : nodes)
            removeStaleLock(nodeLockName(node).lockPath);
        closeBoard(&board);
        removeTree(folder);
    }

    // A lock that an rsxterm of this test left, naming a process that has
    // ended. Only such a one is removed: a pseudo-terminal's number passes
    // to the next test that opens one once it is closed, and so does its
    // lock's name.
    static void removeStaleLock(const std::string &lockPath)
    {
        const std::string content = readFile(lockPath);
        const int pid = std::atoi(content.c_str());
        if (!content.empty() && pid > 0 && kill(pid, 0) != 0 && errno == ESRCH)
            unlink(lockPath.c_str());
    }

    bool openBoard(PseudoTerminal *terminal)
    {
        // The board's side is the test's alone: a tmux server or rsxterm
        // that kept it open would keep the port from ever hanging up.
        if (!openPseudoTerminal(terminal) || fcntl(terminal->master, F_SETFD, FD_CLOEXEC) != 0)
            return false;
        nodes.push_back(terminal->slave);
        return true;
    }
    void closeBoard(PseudoTerminal *terminal) { closePseudoTerminal(terminal); }

    PseudoTerminal board;
    std::string folder;
    std::vector<std::string> nodes; // every port used, for its lock
};

// rsxterm in a tmux pane. The pane's shell keeps the terminal's settings
// from before and after (`stty -g`), rsxterm's process id and its exit
// status in the test's folder.
class RsxtermInTerminal : public RsxtermTest {
protected:
    void SetUp() override
    {
        if (!tmuxPresent())
            GTEST_SKIP() << "tmux is not installed (scripts/install-deps installs it)";
        RsxtermTest::SetUp();
    }
    void TearDown() override
    {
        stopPane(&pane);
        RsxtermTest::TearDown();
    }

    // Starts rsxterm with `arguments` in the pane and waits for its first
    // line; false when it did not come. `environment` is set for rsxterm
    // alone ("NAME=value" words).
    bool start(const std::vector<std::string> &arguments, const std::string &firstLine = "q to quit",
               const std::vector<std::string> &environment = {})
    {
        std::string command = "cd " + shellQuoted(folder) + " && stty -g >before; sh -c 'echo $$ >pid; exec \"$@\"' rsxterm env";
        for (const std::string &word : environment)
            command += " " + shellQuoted(word);
        for (const std::string &word : rsxtermWords(arguments))
            command += " " + shellQuoted(word);
        command += "; s=$?; echo \"exit status $s\"; echo $s >status; stty -g >after.new; mv after.new after; "
                   "exec sleep 3600";
        if (!startPane(&pane, command))
            return false;
        return waitForScreen(pane, firstLine);
    }

    // The exit status the pane shows, once rsxterm has ended; -1 when it
    // did not end.
    int exitStatus()
    {
        if (!waitForScreen(pane, "exit status "))
            return -1;
        std::smatch found;
        std::string screen = paneScreen(pane);
        if (!std::regex_search(screen, found, std::regex("exit status ([0-9]+)")))
            return -1;
        waitUntil([this] { return access((folder + "/after").c_str(), F_OK) == 0; }, 5000, 50);
        return std::stoi(found[1]);
    }

    // Whether the terminal's settings after rsxterm are those from before.
    void expectTerminalRestored()
    {
        std::string before = readFile(folder + "/before");
        EXPECT_NE(before, "");
        EXPECT_EQ(readFile(folder + "/after"), before);
    }

    // The exit status the shell kept, waiting at most `milliseconds` for
    // rsxterm to end (-1 when it did not), and in *tookMs how long it took.
    // For a screen that a paste left behind may fill.
    int statusWithin(int milliseconds, long long *tookMs)
    {
        timespec start;
        clock_gettime(CLOCK_MONOTONIC, &start);
        bool ended = waitUntil([this] { return access((folder + "/status").c_str(), F_OK) == 0; }, milliseconds, 20);
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        *tookMs = (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (!ended)
            return -1;
        waitUntil([this] { return access((folder + "/after").c_str(), F_OK) == 0; }, 5000, 20);
        return std::atoi(readFile(folder + "/status").c_str());
    }

    pid_t rsxtermPid() { return static_cast<pid_t>(std::atoi(readFile(folder + "/pid").c_str())); }
    std::string lockPath(const PseudoTerminal &port) { return nodeLockName(port.slave).lockPath; }

    TmuxPane pane;
};

TEST_F(RsxtermInTerminal, PassesKeysAndPortBytesUnchangedUnderTheLock)
{
    ASSERT_TRUE(start({board.slave}));
    EXPECT_NE(paneScreen(pane).find("rsxterm: " + portName(board) +
                                    " at 115200 bit/s, 8N1, flow none; Ctrl-] h for help, Ctrl-] q to quit"),
              std::string::npos)
        << paneScreen(pane);
    EXPECT_EQ(readFile(lockPath(board)), lockContent(rsxtermPid()));

    typeText(pane, "uname -a");
    pressKeys(pane, {"Enter"});
    EXPECT_EQ(boardReceives(board, 9), "uname -a\r");
    // The keys a terminal would take for itself reach the board too.
    pressKeys(pane, {"C-c", "C-z", "C-d", "C-s", "C-q"});
    EXPECT_EQ(boardReceives(board, 5), "\x03\x1a\x04\x13\x11");
    // The escape key twice sends it once.
    pressKeys(pane, {"C-]", "C-]"});
    EXPECT_EQ(boardReceives(board, 1), "\x1d");

    feedPort(board, "Linux velmora 2.6.33 armv5tejl\r\nvelmora# ");
    EXPECT_TRUE(waitForScreen(pane, "Linux velmora 2.6.33 armv5tejl\nvelmora#")) << paneScreen(pane);

    pressKeys(pane, {"C-]", "q"});
    EXPECT_EQ(exitStatus(), 0);
    expectTerminalRestored();
    EXPECT_EQ(boardReceives(board, 1, 300), "") << "the quit keys went to the board";
    EXPECT_NE(access(lockPath(board).c_str(), F_OK), 0) << "the lock is left";
}

// The events the modem-line stand-in recorded for rsxterm's port, without
// their times: "break 250", "lines DTR RTS", ...; `times` receives the
// times in milliseconds.
std::vector<std::string> recordedEvents(const std::string &record, std::vector<long long> *times = nullptr)
{
    std::vector<std::string> events;
    std::string text = readFile(record);
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            break;
        size_t blank = text.find(' ', at);
        if (times != nullptr)
            times->push_back(std::atoll(text.substr(at, blank - at).c_str()));
        events.push_back(text.substr(blank + 1, end - blank - 1));
        at = end + 1;
    }
    return events;
}

// rsxterm's port gets modem lines and breaks from hostsim/serial's
// stand-in (loaded into it alone), which records what rsxterm does to
// them: what a board on a real line would see.
TEST_F(RsxtermInTerminal, EscapeCommandsActOnThePort)
{
    const std::string record = folder + "/lines";
    // The library is named through a link whose path no preload list
    // splits, wherever the build folder lies.
    struct StandIns {
        preload_list list;
        ~StandIns() { remove_preload_list(&list); }
    } standIns;
    ASSERT_EQ(make_preload_list({SERIAL_PRELOAD}, &standIns.list), 0) << standIns.list.problem;
    const std::string preload =
        std::string(*EMULATOR_COMMAND ? "QEMU_SET_ENV=" : "") + "LD_PRELOAD=" + standIns.list.value;
    // (In the sanitizer build the sanitizer's runtime is not the first
    // library then, which it need not be for this.)
    ASSERT_TRUE(start({"--no-lock", board.slave}, "q to quit",
                      {preload, "ASAN_OPTIONS=verify_asan_link_order=0", "SERIALSIM_PORT=" + std::string(board.slave),
                       "SERIALSIM_LINES=" + std::to_string(TIOCM_CTS), "SERIALSIM_RECORD=" + record}));
    const std::string settings = "rsxterm: " + portName(board) + ": ";

    pressKeys(pane, {"C-]", "i"});
    EXPECT_TRUE(waitForScreen(pane, settings + "115200 bit/s, 8N1, flow none; DTR on, RTS on, CTS on, "
                                               "DSR off; escape Ctrl-]"))
        << paneScreen(pane);

    pressKeys(pane, {"C-]", "s"});
    EXPECT_TRUE(waitForScreen(pane, "rsxterm: new speed in bit/s (Enter sets it, Esc keeps the old):"));
    typeText(pane, "5769");
    pressKeys(pane, {"BSpace"});
    typeText(pane, "00");
    pressKeys(pane, {"Enter"});
    EXPECT_TRUE(waitForScreen(pane, "rsxterm: speed 57600 bit/s")) << paneScreen(pane);
    EXPECT_EQ(farSpeed(board), static_cast<speed_t>(B57600));
    pressKeys(pane, {"C-]", "s"});
    typeText(pane, "12");
    pressKeys(pane, {"Escape"});
    EXPECT_TRUE(waitForScreen(pane, "rsxterm: speed unchanged")) << paneScreen(pane);

    const struct {
        std::vector<std::string> keys;
        std::string said;
    } commands[] = {
        {{"C-]", "b"}, "rsxterm: break sent (250 ms)"},
        {{"C-]", "p"}, "rsxterm: DTR pulsed (250 ms off)"},
        {{"C-]", "d"}, "rsxterm: DTR off"},
        {{"C-]", "r"}, "rsxterm: RTS off"},
        {{"C-]", "i"}, settings + "57600 bit/s, 8N1, flow none; DTR off, RTS off, CTS on, DSR off"},
        {{"C-]", "h"}, "rsxterm:   p  pulse DTR (250 ms)   d  toggle DTR"},
        {{"C-]", "z"}, "rsxterm: no command on key 0x7a; Ctrl-] h shows the commands"},
    };
    for (const auto &command : commands) {
        SCOPED_TRACE(command.keys[1]);
        pressKeys(pane, command.keys);
        EXPECT_TRUE(waitForScreen(pane, command.said)) << paneScreen(pane);
    }
    EXPECT_EQ(boardReceives(board, 1, 300), "") << "a command key went to the board";

    pressKeys(pane, {"C-]", "x"});
    EXPECT_EQ(exitStatus(), 0);
    expectTerminalRestored();

    // Raised at the start; the break; DTR dropped and raised again by the
    // pulse, a quarter second apart; then DTR and RTS dropped.
    std::vector<long long> times;
    std::vector<std::string> events = recordedEvents(record, &times);
    ASSERT_EQ(events.size(), 7u) << readFile(record);
    EXPECT_EQ(events[0], "lines DTR");
    EXPECT_EQ(events[1], "lines DTR RTS");
    EXPECT_TRUE(std::regex_match(events[2], std::regex("break (2[4-9][0-9]|[3-9][0-9][0-9])"))) << events[2];
    EXPECT_EQ(events[3], "lines RTS");
    EXPECT_EQ(events[4], "lines DTR RTS");
    EXPECT_GE(times[4] - times[3], 240);
    EXPECT_EQ(events[5], "lines RTS");
    EXPECT_EQ(events[6], "lines -");
}

// A pseudo-terminal has no modem lines: the commands on them say so.
TEST_F(RsxtermInTerminal, AnotherEscapeKeyOnAPortWithoutModemLines)
{
    ASSERT_TRUE(start({"--escape", "^A", "--flow", "rts-cts", "--no-lock", board.slave},
                      "flow rts-cts; Ctrl-A h for help, Ctrl-A q to quit"));
    pressKeys(pane, {"C-]", "C-a", "C-a"});
    EXPECT_EQ(boardReceives(board, 2), "\x1d\x01");

    const struct {
        std::string key;
        std::string said;
    } commands[] = {
        {"p", "rsxterm: the port cannot drive DTR (error 21)"},
        {"r", "rsxterm: RTS belongs to the flow control (rts-cts)"},
        {"i", "rsxterm: " + portName(board) + ": 115200 bit/s, 8N1, flow rts-cts; DTR on, RTS with the flow "
                                               "control, CTS with the flow control, DSR unknown; escape Ctrl-A"},
    };
    for (const auto &command : commands) {
        SCOPED_TRACE(command.key);
        pressKeys(pane, {"C-a", command.key});
        EXPECT_TRUE(waitForScreen(pane, command.said)) << paneScreen(pane);
    }
    pressKeys(pane, {"C-a", "q"});
    EXPECT_EQ(exitStatus(), 0);
}

// Every way out of a session puts the terminal's settings back and
// removes the port's lock.
struct WayOut {
    const char *name;
    int status;
    const char *said; // a line the screen shows, "%s" the port's name
};

class RsxtermWaysOut : public RsxtermInTerminal, public testing::WithParamInterface<WayOut> {};

TEST_P(RsxtermWaysOut, RestoreTheTerminalAndRemoveTheLock)
{
    const WayOut &way = GetParam();
    ASSERT_TRUE(start({board.slave}));
    ASSERT_EQ(readFile(lockPath(board)), lockContent(rsxtermPid()));
    const std::string name = way.name;
    if (name == "quit")
        pressKeys(pane, {"C-]", "q"});
    else if (name == "SIGTERM")
        kill(rsxtermPid(), SIGTERM);
    else if (name == "SIGHUP")
        kill(rsxtermPid(), SIGHUP);
    else
        closeBoard(&board);
    EXPECT_EQ(exitStatus(), way.status) << paneScreen(pane);
    expectTerminalRestored();
    if (*way.said != '\0') {
        char said[128];
        std::snprintf(said, sizeof said, way.said, portName(board).c_str());
        EXPECT_NE(paneScreen(pane).find(said), std::string::npos) << paneScreen(pane);
    }
    // (Where the board is gone, its pseudo-terminal's number and lock name
    // may already be another test's.)
    EXPECT_NE(readFile(lockPath(board)), lockContent(rsxtermPid())) << "the lock is left";
}

INSTANTIATE_TEST_SUITE_P(Rsxterm, RsxtermWaysOut,
                         testing::Values(WayOut{"quit", 0, ""}, WayOut{"SIGTERM", 143, ""},
                                         WayOut{"SIGHUP", 129, ""},
                                         WayOut{"port_gone", 4, "rsxterm: %s is gone\n"}),
                         [](const testing::TestParamInfo<WayOut> &info) { return std::string(info.param.name); });

TEST_F(RsxtermInTerminal, ReconnectsWhenThePortComesBack)
{
    const std::string link = folder + "/board";
    ASSERT_EQ(symlink(board.slave, link.c_str()), 0);
    ASSERT_TRUE(start({"--reconnect", link}));
    const std::string firstName = portName(board);
    const std::string firstLock = lockPath(board);

    closeBoard(&board);
    EXPECT_TRUE(waitForScreen(pane, "rsxterm: " + firstName + " is gone; waiting for " + link +
                                        " to come back (Ctrl-] q gives up)"))
        << paneScreen(pane);
    EXPECT_NE(readFile(firstLock), lockContent(rsxtermPid())) << "the lock of the port that is gone is left";
    unlink(link.c_str());
    pauseMs(600);

    PseudoTerminal again;
    ASSERT_TRUE(openBoard(&again));
    ASSERT_EQ(symlink(again.slave, link.c_str()), 0);
    EXPECT_TRUE(waitForScreen(pane, "rsxterm: " + portName(again) + " is back")) << paneScreen(pane);
    EXPECT_EQ(readFile(lockPath(again)), lockContent(rsxtermPid()));
    EXPECT_EQ(farSpeed(again), static_cast<speed_t>(B115200));
    typeText(pane, "uptime");
    pressKeys(pane, {"Enter"});
    EXPECT_EQ(boardReceives(again, 7), "uptime\r");
    feedPort(again, "up 3 min\r\n");
    EXPECT_TRUE(waitForScreen(pane, "up 3 min")) << paneScreen(pane);

    pressKeys(pane, {"C-]", "q"});
    EXPECT_EQ(exitStatus(), 0);
    expectTerminalRestored();
    EXPECT_NE(access(lockPath(again).c_str(), F_OK), 0) << "the lock is left";
    closeBoard(&again);
}

TEST_F(RsxtermInTerminal, LogsWhatTheBoardSendsWithTheTimeEachLineBegan)
{
    const std::string log = folder + "/console.log";
    writeFile(log, "an earlier session\n", 0644);
    ASSERT_TRUE(start({"--log", log, "--timestamps", "--no-lock", board.slave}));
    typeText(pane, "dmesg");
    EXPECT_EQ(boardReceives(board, 5), "dmesg");
    feedPort(board, "first line\r\nsecond ");
    EXPECT_TRUE(waitForScreen(pane, "second"));
    pauseMs(1100);
    feedPort(board, "half\r\n\x1b[1mbold\x1b[0m\r\n");
    EXPECT_TRUE(waitForScreen(pane, "bold"));
    pressKeys(pane, {"C-]", "q"});
    EXPECT_EQ(exitStatus(), 0);

    const std::string stamp = "\\[[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}\\] ";
    std::string text = readFile(log);
    std::smatch found;
    ASSERT_TRUE(std::regex_match(text, found,
                                 std::regex("an earlier session\n(" + stamp + ")first line\r\n(" + stamp +
                                            ")second half\r\n(" + stamp + ")\x1b\\[1mbold\x1b\\[0m\r\n")))
        << text;
    // The second line is stamped when it began, before its second half
    // came: that came 1.1 s after the test saw the line's beginning on the
    // screen, and the third line began with it.
    auto stampMs = [](const std::string &stamp) {
        std::tm parts{};
        int milliseconds = 0;
        std::sscanf(stamp.c_str(), "[%d-%d-%d %d:%d:%d.%d]", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                    &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &milliseconds);
        parts.tm_year -= 1900;
        parts.tm_mon -= 1;
        return static_cast<long long>(timegm(&parts)) * 1000 + milliseconds;
    };
    EXPECT_GE(stampMs(found[2]), stampMs(found[1]));
    EXPECT_GE(stampMs(found[3]) - stampMs(found[2]), 1000) << found[2] << "and " << found[3];
}

// The send and receive queues of the client's connection to a server on
// 127.0.0.1:`serverPort`, as /proc/net/tcp shows them; false when there is
// no such connection.
bool clientQueues(int serverPort, long *sending, long *receiving)
{
    std::ifstream table("/proc/net/tcp");
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", serverPort);
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues;
        fields >> slot >> local >> remote >> state >> queues;
        if (remote == wanted && state == "01") {
            *sending = std::strtol(queues.substr(0, 8).c_str(), nullptr, 16);
            *receiving = std::strtol(queues.substr(9).c_str(), nullptr, 16);
            return true;
        }
    }
    return false;
}

// A notice of the server's that brings no data (a modem line of the board
// changed) leaves nothing to read: the keys typed next reach the server
// at once, not after a read's time-out (25.5 s).
TEST_F(RsxtermInTerminal, KeysReachANetworkPortAfterANoticeWithoutData)
{
    FakeTerminalServer server;
    ASSERT_TRUE(server.start(FakeServerScript{}));
    ASSERT_TRUE(start({server.address()}));
    ASSERT_TRUE(server.send(comReply(107, "\x30")));
    // rsxterm has taken the notice from its socket.
    long sending = 0;
    long receiving = 0;
    EXPECT_TRUE(waitUntil([&] { return clientQueues(server.port(), &sending, &receiving) && receiving == 0; },
                          5000, 20));
    typeText(pane, "ok");
    EXPECT_TRUE(waitUntil([&] { return server.data() == "ok"; }, 5000, 20)) << server.data();
    pressKeys(pane, {"C-]", "i"});
    EXPECT_TRUE(waitForScreen(pane, "DTR on, RTS on, CTS on, DSR on")) << paneScreen(pane);
    pressKeys(pane, {"C-]", "q"});
    EXPECT_EQ(exitStatus(), 0);
    expectTerminalRestored();
}

// `bytes` letters, in a file of the test's folder, to paste.
std::string pasteOf(const std::string &folder, size_t bytes)
{
    const std::string path = folder + "/paste";
    std::string text;
    for (size_t at = 0; text.size() < bytes; ++at)
        text += static_cast<char>('a' + at % 26);
    writeFile(path, text, 0644);
    return path;
}

// Whether the port takes no more bytes now: its pseudo-terminal's slave,
// opened by the test too, is not writable.
bool portFull(const PseudoTerminal &board)
{
    int slave = open(board.slave, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave < 0)
        return false;
    pollfd wait = {slave, POLLOUT, 0};
    bool full = poll(&wait, 1, 0) == 0;
    close(slave);
    return full;
}

// A paste that the board never reads: the writes cannot go on, and the
// signals that end a session end it all the same, at once, the terminal
// restored and the lock removed.
TEST_F(RsxtermInTerminal, ASignalEndsASessionWhoseBoardReadsNothing)
{
    ASSERT_TRUE(start({board.slave}));
    pasteFile(pane, pasteOf(folder, 1 << 20));
    ASSERT_TRUE(waitUntil([this] { return portFull(board); }, 20000, 20)) << "the port never filled";
    pauseMs(300);
    kill(rsxtermPid(), SIGTERM);
    long long took = 0;
    EXPECT_EQ(statusWithin(10000, &took), 143);
    EXPECT_LT(took, 5000);
    expectTerminalRestored();
    EXPECT_NE(readFile(lockPath(board)), lockContent(rsxtermPid())) << "the lock is left";
}

// A server that never stops sending: the port is ready at every wait, and
// a signal must still end the session.
TEST_F(RsxtermInTerminal, ASignalEndsASessionWhosePortNeverStopsTalking)
{
    FakeTerminalServer server;
    ASSERT_TRUE(server.start(FakeServerScript{}));
    ASSERT_TRUE(start({server.address()}));
    ASSERT_TRUE(server.waitForRequests(1)) << "rsxterm did not open the port";
    FakeResponse talk;
    talk.kind = FakeResponse::FLOOD;
    talk.filler = "velmora talks and talks\r\n";
    server.act(talk);
    EXPECT_TRUE(waitForScreen(pane, "velmora talks and talks")) << paneScreen(pane);
    kill(rsxtermPid(), SIGTERM);
    long long took = 0;
    EXPECT_EQ(statusWithin(10000, &took), 143);
    EXPECT_LT(took, 5000);
    server.stop();
    expectTerminalRestored();
}

// The same through a terminal server (ser2net) whose board reads nothing:
// it stops reading the connection, whose queues fill.
TEST_F(RsxtermInTerminal, ASignalEndsASessionWhoseServerStopsReading)
{
    if (ser2netProgram().empty())
        GTEST_SKIP() << "ser2net is not installed (scripts/install-deps installs it)";
    Ser2netServer server;
    std::string why;
    ASSERT_TRUE(startSer2net(board.slave, &server, &why)) << why;
    ASSERT_TRUE(start({ser2netAddress(server)}));
    pasteFile(pane, pasteOf(folder, 16 << 20));
    // The board's side is full, and the connection's queue stays as it is.
    // Filling the queues takes some megabytes through tmux, which under the
    // sanitizers on a loaded machine took more than a minute: a wait that
    // must end, not a speed.
    long before = -1;
    long receiving = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            long sending = 0;
            bool still = clientQueues(server.port, &sending, &receiving) && sending > 0 && sending == before;
            before = sending;
            return still && portFull(board);
        },
        240000, 500))
        << "the connection never filled";
    kill(rsxtermPid(), SIGTERM);
    long long took = 0;
    EXPECT_EQ(statusWithin(10000, &took), 143);
    EXPECT_LT(took, 5000);
    expectTerminalRestored();
}

// A key after the escape key is a command or nothing: a key of several
// bytes is refused whole, none of its bytes reaching the board.
TEST_F(RsxtermInTerminal, KeysOfSeveralBytesAfterTheEscapeKeyAreNotSent)
{
    ASSERT_TRUE(start({board.slave}));
    const struct {
        std::vector<std::string> key; // as send-keys takes it
        std::string said;
    } keys[] = {
        {{"-H", "c3", "a9"}, "0xc3 0xa9"}, // é
        {{"Up"}, "0x1b 0x5b 0x41"},
        {{"F1"}, "0x1b 0x4f 0x50"},
        {{"F5"}, "0x1b 0x5b 0x31 0x35 0x7e"},
        {{"C-h"}, "0x08"},
        {{"-H", "00"}, "0x00"},
    };
    for (const auto &each : keys) {
        SCOPED_TRACE(each.said);
        pressKeys(pane, {"C-]"});
        pressKeys(pane, each.key);
        EXPECT_TRUE(waitForScreen(pane, "rsxterm: no command on key " + each.said + "; Ctrl-] h shows the commands"))
            << paneScreen(pane);
    }
    EXPECT_EQ(boardReceives(board, 1, 300), "") << "a key after the escape key went to the board";
    // The keys after a command, in the same read: sent as typed, none
    // after the quit.
    typeText(pane, "x\x1dry\x1dqabc");
    EXPECT_EQ(exitStatus(), 0);
    EXPECT_EQ(boardReceives(board, 3, 500), "xy");
}

// A typed speed takes digits, Backspace (either key), Enter and Esc; any
// other key is refused with a line and the speed typed so far is kept.
TEST_F(RsxtermInTerminal, ATypedSpeedRefusesOtherKeys)
{
    ASSERT_TRUE(start({"--no-lock", board.slave}));
    pressKeys(pane, {"C-]", "s"});
    typeText(pane, "96e");
    EXPECT_TRUE(waitForScreen(pane, "rsxterm: not taken (key 0x65); the speed is digits, Backspace, Enter, Esc\n"
                                    "rsxterm: new speed in bit/s (Enter sets it, Esc keeps the old): 96"))
        << paneScreen(pane);
    pressKeys(pane, {"Up"});
    EXPECT_TRUE(waitForScreen(pane, "rsxterm: not taken (key 0x1b 0x5b 0x41)")) << paneScreen(pane);
    typeText(pane, "007");
    pressKeys(pane, {"C-h"});
    pressKeys(pane, {"Enter"});
    EXPECT_TRUE(waitForScreen(pane, "rsxterm: speed 9600 bit/s")) << paneScreen(pane);
    EXPECT_EQ(farSpeed(board), static_cast<speed_t>(B9600));
    EXPECT_EQ(boardReceives(board, 1, 300), "") << "a key of the speed went to the board";
    pressKeys(pane, {"C-]", "q"});
    EXPECT_EQ(exitStatus(), 0);
}

// rsxterm with its standard input and output in pipes, standard error in
// a file: started, fed, and waited for.
class RsxtermInPipes : public RsxtermTest {
protected:
    void start(const std::vector<std::string> &arguments,
               const std::vector<std::pair<std::string, std::string>> &environment = {})
    {
        int input[2];
        ASSERT_EQ(pipe(input), 0);
        output = std::tmpfile();
        errors = std::tmpfile();
        std::fflush(nullptr);
        pid = fork();
        if (pid == 0) {
            for (const auto &variable : environment)
                setenv(variable.first.c_str(), variable.second.c_str(), 1);
            dup2(input[0], STDIN_FILENO);
            dup2(fileno(output), STDOUT_FILENO);
            dup2(fileno(errors), STDERR_FILENO);
            close(input[0]);
            close(input[1]);
            std::vector<std::string> words = rsxtermWords(arguments);
            std::vector<char *> argv;
            for (std::string &word : words)
                argv.push_back(&word[0]);
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        close(input[0]);
        inputEnd = input[1];
    }
    void send(const std::string &bytes)
    {
        ASSERT_EQ(write(inputEnd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void endInput()
    {
        close(inputEnd);
        inputEnd = -1;
    }
    // Waits for the end, at most `milliseconds` (then kills it: status
    // -1); fills status, out and err.
    void finish(int milliseconds = 60000)
    {
        if (inputEnd >= 0)
            endInput();
        int waitStatus = 0;
        bool ended = waitUntil([&] { return waitpid(pid, &waitStatus, WNOHANG) == pid; }, milliseconds, 20);
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        status = ended && WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
        out = takeText(output);
        err = takeText(errors);
    }

    pid_t pid = -1;
    int inputEnd = -1;
    std::FILE *output = nullptr;
    std::FILE *errors = nullptr;
    int status = -1;
    std::string out;
    std::string err;
};

TEST_F(RsxtermInPipes, EndsWhenTheInputHasEndedAndThePortIsQuiet)
{
    // Quiet for 3 s: far longer than the test's pause of 0.5 s, however
    // loaded the machine.
    start({"--quiet-exit", "3", "--no-lock", board.slave});
    send("uname -a\n");
    EXPECT_EQ(boardReceives(board, 9), "uname -a\n");
    endInput();
    feedPort(board, "Linux velmora\r\n");
    pauseMs(500);
    feedPort(board, "velmora# ");
    finish();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "Linux velmora\r\nvelmora# ");
    EXPECT_EQ(err, "");
}

TEST_F(RsxtermInPipes, PassesEveryByteValueBothWaysAndLogsIt)
{
    const std::string log = folder + "/bytes.log";
    start({"--quiet-exit", "0.5", "--log", log, "--no-lock", board.slave});
    send(allByteValues());
    EXPECT_EQ(boardReceives(board, 256), allByteValues());
    feedPort(board, allByteValues());
    finish();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, allByteValues());
    EXPECT_EQ(readFile(log), allByteValues());
}

// A log that cannot be opened at once is refused before the session
// begins, the port's lock removed; nothing waits for a FIFO's reader.
TEST_F(RsxtermInPipes, ALogThatCannotBeOpenedAtOnceIsRefused)
{
    const std::string fifo = folder + "/console.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    start({"--log", fifo, board.slave});
    finish(10000);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err, "rsxterm: cannot open the log " + fifo + ": a FIFO that no process reads\n");
    EXPECT_NE(access(nodeLockName(board.slave).lockPath.c_str(), F_OK), 0) << "the lock is left";
}

// In a sticky folder that everyone may write to, the log's name as a
// link is followed only when it is the caller's or the folder owner's,
// as the kernel's protected-links rule has it, on or off.
TEST_F(RsxtermInPipes, ALogLinkPlantedByAnotherUserIsNotFollowed)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "planting a link of another user needs root";
    const uid_t other = 65534;
    const std::string shared = folder + "/shared";
    ASSERT_EQ(mkdir(shared.c_str(), 0755), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    const std::string victim = folder + "/victim";
    writeFile(victim, "", 0666);
    ASSERT_EQ(chown(victim.c_str(), other, other), 0);
    const struct {
        const char *name;
        uid_t owner;
        bool followed;
    } links[] = {{"planted.log", other, false}, {"mine.log", 0, true}};
    for (const auto &link : links) {
        SCOPED_TRACE(link.name);
        const std::string path = shared + "/" + link.name;
        ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
        ASSERT_EQ(lchown(path.c_str(), link.owner, link.owner), 0);
        start({"--log", path, "--quiet-exit", "0.5", "--no-lock", board.slave});
        if (link.followed) {
            // Once rsxterm has made the port raw, the bytes pass unchanged.
            ASSERT_TRUE(waitUntil([this] { return (farSettings(board).c_iflag & ICRNL) == 0; }, 10000, 20));
            feedPort(board, "secret\r\n");
        }
        finish(10000);
        if (link.followed) {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(err, "");
            EXPECT_EQ(readFile(victim), "secret\r\n");
        } else {
            EXPECT_EQ(status, 1);
            EXPECT_EQ(err, "rsxterm: cannot open the log " + path +
                               ": a link in a folder that others may write to, made by someone else (not followed)\n");
            EXPECT_EQ(readFile(victim), "");
        }
    }
}

// After the input has ended, each word of the board's starts the quiet
// time anew: nothing it says before it is quiet for that long is lost.
TEST_F(RsxtermInPipes, TheQuietTimeStartsAgainWhileTheBoardTalks)
{
    start({"--quiet-exit", "0.6", "--no-lock", board.slave});
    endInput();
    std::string said;
    for (int word = 0; word < 4; ++word) {
        pauseMs(300);
        feedPort(board, "w" + std::to_string(word));
        said += "w" + std::to_string(word);
    }
    finish(10000);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, said);
}

TEST_F(RsxtermInPipes, SetsTheLineAsTheOptionsSay)
{
    start({"--speed", "9600", "--format", "8N2", "--flow", "rts-cts", "--quiet-exit", "0", "--no-lock", board.slave});
    finish();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(err, "");
    termios settings = farSettings(board);
    EXPECT_EQ(cfgetospeed(&settings), static_cast<speed_t>(B9600));
    EXPECT_NE(settings.c_cflag & CSTOPB, 0u);
    EXPECT_NE(settings.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(settings.c_iflag & (IXON | IXOFF), 0u);
}

TEST_F(RsxtermInPipes, ALockedPortNamesItsHolder)
{
    // A process of another name holds the port's lock.
    const std::string keeper = folder + "/boardkeeper";
    ASSERT_EQ(symlink("/bin/sleep", keeper.c_str()), 0);
    pid_t holder = startCommand({keeper, "60"});
    ASSERT_GT(holder, 0);
    const std::string comm = "/proc/" + std::to_string(holder) + "/comm";
    waitUntil([&comm] { return readFile(comm) == "boardkeeper\n"; }, 5000, 20);
    const std::string lock = nodeLockName(board.slave).lockPath;
    writeFile(lock, lockContent(holder), 0644);

    start({"--quiet-exit", "0", board.slave});
    finish();
    EXPECT_EQ(status, 3);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "rsxterm: " + portName(board) + " is in use by process " + std::to_string(holder) +
                       " (boardkeeper)\n");
    EXPECT_EQ(readFile(lock), lockContent(holder));

    // Told not to take the lock, it opens the port all the same.
    start({"--quiet-exit", "0", "--no-lock", board.slave});
    finish();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(err, "");

    unlink(lock.c_str());
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
}

// The port by the name rsxports lists, or the machine's one USB port,
// on a fixture tree whose ttyUSB0 leads to the board's pseudo-terminal.
TEST_F(RsxtermInPipes, ChoosesThePortByNameOrAsTheOneUsbPort)
{
    addVirtualTtys(folder);
    addSerialBaseUarts(folder);
    addFtdiAdapter(folder);
    ASSERT_EQ(symlink(board.slave, (folder + "/dev/ttyUSB0").c_str()), 0);
    const std::vector<std::pair<std::string, std::string>> root = {{"RSXLIB_SYSTEM_ROOT", folder}};

    for (const std::vector<std::string> &port : {std::vector<std::string>{"ttyUSB0"}, std::vector<std::string>{}}) {
        SCOPED_TRACE(port.empty() ? "no port" : port[0]);
        std::vector<std::string> arguments = {"--quiet-exit", "0.2", "--no-lock"};
        arguments.insert(arguments.end(), port.begin(), port.end());
        start(arguments, root);
        send("hello");
        EXPECT_EQ(boardReceives(board, 5), "hello");
        finish();
        EXPECT_EQ(status, 0) << err;
        EXPECT_EQ(err, "");
    }

    start({"--no-lock", "ttyUSB7"}, root);
    finish();
    EXPECT_EQ(status, 2);
    EXPECT_EQ(err, "rsxterm: no serial device `ttyUSB7' (rsxports lists them)\n");
}

TEST_F(RsxtermInPipes, ListsTheCandidatesWhenNoPortIsNamed)
{
    addVirtualTtys(folder);
    addSerialBaseUarts(folder);
    const std::vector<std::pair<std::string, std::string>> root = {{"RSXLIB_SYSTEM_ROOT", folder}};

    start({}, root);
    finish();
    EXPECT_EQ(status, 2);
    EXPECT_EQ(err.substr(0, err.find('\n') + 1), "rsxterm: no USB serial port; name the port, one of these:\n");
    EXPECT_NE(err.find("\n" + folder + "/dev/ttyS0 "), std::string::npos) << err;
    EXPECT_NE(err.find("\n" + folder + "/dev/ttyS3 "), std::string::npos) << err;

    addHubWithTwoAdapters(folder);
    start({}, root);
    finish();
    EXPECT_EQ(status, 2);
    EXPECT_EQ(err.substr(0, err.find('\n') + 1), "rsxterm: 2 USB serial ports; name the port, one of these:\n");
    EXPECT_NE(err.find("\n" + folder + "/dev/ttyUSB1 "), std::string::npos) << err;
    EXPECT_NE(err.find("\n" + folder + "/dev/ttyUSB2 "), std::string::npos) << err;
    EXPECT_EQ(err.find("/dev/ttyS0 "), std::string::npos) << err;
    EXPECT_EQ(out, "");
}

TEST(Rsxterm, CommandLineAndOpenFailuresSayWhat)
{
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string err; // the first line
    } cases[] = {
        {{"--speed", "fast", "ttyS0"}, 2, "rsxterm: a speed in bit/s is a whole number above 0, not `fast'\n"},
        {{"--speed", "4294967296", "ttyS0"}, 2,
         "rsxterm: a speed in bit/s is a whole number above 0, not `4294967296'\n"},
        {{"--format", "9N1", "ttyS0"}, 2,
         "rsxterm: a format is data bits 5-8, parity N, E or O and stop bits 1 or 2 (8N1), not `9N1'\n"},
        {{"--flow", "hardware", "ttyS0"}, 2, "rsxterm: flow control is none, rts-cts or xon-xoff, not `hardware'\n"},
        {{"--escape", "^1", "ttyS0"}, 2, "rsxterm: an escape key is ^X, Ctrl-X or one character, not `^1'\n"},
        {{"--quiet-exit", "soon", "ttyS0"}, 2, "rsxterm: a quiet time is seconds, such as 1 or 0.5, not `soon'\n"},
        {{"--bogus", "ttyS0"}, 2, "rsxterm: unknown option `--bogus'\n"},
        {{"--log"}, 2, "rsxterm: a value is missing after `--log'\n"},
        {{"ttyS0", "ttyS1"}, 2, "rsxterm: one port only; too many arguments from `ttyS1'\n"},
        {{"--no-lock", "/dev/rsxterm-no-such-port"}, 1,
         "rsxterm: cannot open /dev/rsxterm-no-such-port: No such file or directory\n"},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.arguments[0]);
        ProgramResult result = runCommand(rsxtermWords(each.arguments), {});
        EXPECT_EQ(result.status, each.status);
        EXPECT_EQ(result.err.substr(0, result.err.find('\n') + 1), each.err);
        EXPECT_EQ(result.out, "");
    }
    ProgramResult help = runCommand(rsxtermWords({"--help"}), {});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: rsxterm [options] [PORT]\n", 0), 0u) << help.out;
}

TEST(Rsxterm, ANetworkPortThatCannotBeOpenedIsNamed)
{
    ProgramResult result = runCommand(rsxtermWords({"--no-lock", "rfc2217://127.0.0.1:1"}), {});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("rsxterm: cannot open rfc2217://127.0.0.1:1\n"), std::string::npos) << result.err;
}

} // namespace
