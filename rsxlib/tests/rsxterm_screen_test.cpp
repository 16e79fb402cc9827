// rsxterm's pacing of what is sent and its transforms of the screen, end
// to end: rsxterm in a tmux pane against a pseudo-terminal whose far side
// the test plays as the board (learning when each byte arrived there),
// and in pipes, where the screen's transforms must leave the bytes alone.
// Under the emulator when cross-building.
#include "lock_names.h"
#include "program_run.h"
#include "pseudo_terminal.h"
#include "sysfs_tree.h"
#include "tmux_pane.h"
#include "wait_until.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

long long monotonicUs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000LL + now.tv_nsec / 1000;
}

// A byte the board received, and when (monotonic microseconds).
struct Arrival {
    char byte;
    long long atUs;
};

// What the board receives until `count` bytes have come or `milliseconds`
// have passed, each byte with the time its read returned (no earlier than
// it was sent). Before rsxterm opens the port the board's side reports a
// hang-up, which only means: nothing yet.
std::vector<Arrival> boardArrivals(const PseudoTerminal &board, size_t count, int milliseconds = 20000)
{
    std::vector<Arrival> arrivals;
    long long end = monotonicUs() + milliseconds * 1000LL;
    while (arrivals.size() < count) {
        long long left = (end - monotonicUs()) / 1000;
        if (left <= 0)
            break;
        pollfd ready = {board.master, POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(left)) > 0 && (ready.revents & POLLIN)) {
            char buffer[512];
            ssize_t n = read(board.master, buffer, sizeof buffer);
            long long at = monotonicUs();
            for (ssize_t index = 0; index < n; ++index)
                arrivals.push_back({buffer[index], at});
        } else {
            pauseMs(20);
        }
    }
    return arrivals;
}

std::string bytesOf(const std::vector<Arrival> &arrivals)
{
    std::string bytes;
    for (const Arrival &arrival : arrivals)
        bytes += arrival.byte;
    return bytes;
}

std::string boardReceives(const PseudoTerminal &board, size_t count, int milliseconds = 10000)
{
    return bytesOf(boardArrivals(board, count, milliseconds));
}

// The least time after the first byte was handed over at which each byte
// of `text` may leave with these delays (microseconds): a line ends with
// LF, CR LF, or a CR that no LF follows.
std::vector<long long> earliestLeaving(const std::string &text, long long charUs, long long lineUs)
{
    std::vector<long long> earliest;
    long long at = 0;
    for (size_t index = 0; index < text.size(); ++index) {
        if (index > 0) {
            char last = text[index - 1];
            bool lineStart = last == '\n' || (last == '\r' && text[index] != '\n');
            at += lineStart && lineUs > charUs ? lineUs : charUs;
        }
        earliest.push_back(at);
    }
    return earliest;
}

// Each byte arrived no earlier than its delays allow after `sentUs`, the
// moment before the test handed the text over.
void expectPaced(const std::vector<Arrival> &arrivals, const std::string &text, long long sentUs, long long charUs,
                 long long lineUs)
{
    ASSERT_EQ(bytesOf(arrivals), text);
    std::vector<long long> earliest = earliestLeaving(text, charUs, lineUs);
    for (size_t index = 0; index < arrivals.size(); ++index)
        EXPECT_GE(arrivals[index].atUs - sentUs, earliest[index]) << "byte " << index << " came too early";
}

// A pseudo-terminal for the board and a folder for the test's files.
class RsxtermScreen : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(openPseudoTerminal(&board));
        // The board's side is the test's alone.
        ASSERT_EQ(fcntl(board.master, F_SETFD, FD_CLOEXEC), 0);
        folder = makeTree();
        ASSERT_FALSE(folder.empty());
    }
    void TearDown() override
    {
        closePseudoTerminal(&board);
        removeTree(folder);
    }

    std::vector<std::string> rsxtermWords(const std::vector<std::string> &arguments)
    {
        std::vector<std::string> words = {"--no-lock"};
        words.insert(words.end(), arguments.begin(), arguments.end());
        words.push_back(board.slave);
        return commandWords(EMULATOR_COMMAND, RSXTERM_PROGRAM, words);
    }

    PseudoTerminal board;
    std::string folder;
};

// rsxterm in a tmux pane; the pane's shell keeps its process id and shows
// its exit status.
class RsxtermScreenInTerminal : public RsxtermScreen {
protected:
    void SetUp() override
    {
        if (!tmuxPresent())
            GTEST_SKIP() << "tmux is not installed (scripts/install-deps installs it)";
        RsxtermScreen::SetUp();
    }
    void TearDown() override
    {
        stopPane(&pane);
        RsxtermScreen::TearDown();
    }

    bool start(const std::vector<std::string> &arguments)
    {
        std::string command = "cd " + shellQuoted(folder) + " && sh -c 'echo $$ >pid; exec \"$@\"' rsxterm";
        for (const std::string &word : rsxtermWords(arguments))
            command += " " + shellQuoted(word);
        command += "; echo \"exit status $?\"; exec sleep 3600";
        return startPane(&pane, command) && waitForScreen(pane, "q to quit");
    }
    int exitStatus()
    {
        if (!waitForScreen(pane, "exit status "))
            return -1;
        std::smatch found;
        std::string screen = paneScreen(pane);
        return std::regex_search(screen, found, std::regex("exit status ([0-9]+)")) ? std::stoi(found[1]) : -1;
    }
    pid_t rsxtermPid() { return static_cast<pid_t>(std::atoi(readFile(folder + "/pid").c_str())); }

    // The screen's lines from the one that contains `first` on.
    std::vector<std::string> linesFrom(const std::string &first)
    {
        std::vector<std::string> lines;
        std::string screen = paneScreen(pane);
        size_t at = screen.find(first);
        if (at == std::string::npos)
            return lines;
        at = screen.rfind('\n', at);
        at = at == std::string::npos ? 0 : at + 1;
        while (at < screen.size()) {
            size_t end = screen.find('\n', at);
            if (end == std::string::npos)
                end = screen.size();
            lines.push_back(screen.substr(at, end - at));
            at = end + 1;
        }
        while (!lines.empty() && lines.back().empty())
            lines.pop_back();
        return lines;
    }

    TmuxPane pane;
};

// Rows on the screen against patterns, one a row.
void expectRows(const std::vector<std::string> &rows, const std::vector<std::string> &patterns)
{
    ASSERT_GE(rows.size(), patterns.size());
    for (size_t index = 0; index < patterns.size(); ++index)
        EXPECT_TRUE(std::regex_match(rows[index], std::regex(patterns[index])))
            << "row " << index << ": `" << rows[index] << "' against `" << patterns[index] << "'";
}

const std::string WALL = "\\[[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}\\] ";
const std::string DELTA = "\\[\\+[0-9]+\\.[0-9]{3}\\] ";
const std::string ELAPSED = "\\[[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}\\] ";

TEST_F(RsxtermScreenInTerminal, MarksEachLineOnTheScreenAsInTheLog)
{
    const std::string log = folder + "/console.log";
    ASSERT_TRUE(start({"--timestamps=wall,delta,elapsed", "--lf-newline", "--log", log}));
    const std::string marks = "(" + WALL + DELTA + ELAPSED + ")";
    const std::string bareMarks = "(" + WALL + DELTA + ELAPSED.substr(0, ELAPSED.size() - 1) + ")";
    // Empty lines (CR LF, a lone LF), a line split over reads, bytes that
    // are not text.
    feedPort(board, "boot\r\n\r\n\nsplit ");
    ASSERT_TRUE(waitForScreen(pane, "split"));
    pauseMs(300);
    feedPort(board, "line\r\n\x07tab\there\x01\r\n=> ");
    ASSERT_TRUE(waitForScreen(pane, "=>"));
    std::vector<std::string> rows = linesFrom("boot");
    expectRows(rows, {marks + "boot", bareMarks, bareMarks, marks + "split line", marks + "tab +here", marks + "=>"});
    pressKeys(pane, {"C-]", "q"});
    EXPECT_EQ(exitStatus(), 0);

    // The log has the bytes as they came, with the same marks.
    std::string text = readFile(log);
    std::smatch found;
    ASSERT_TRUE(std::regex_match(text, found,
                                 std::regex(marks + "boot\r\n" + marks + "\r\n" + marks + "\n" + marks +
                                            "split line\r\n" + marks + "\x07tab\there\x01\r\n" + marks + "=> ")))
        << text;
    for (size_t index = 0; index < 6 && index < rows.size(); ++index) {
        std::string logged = found[index + 1].str();
        EXPECT_EQ(rows[index].substr(0, logged.size() - 1), logged.substr(0, logged.size() - 1)) << "line " << index;
    }
    // The split line is marked when it began: 0.3 s or more before the
    // line after it.
    std::smatch delta;
    std::string fifth = found[5].str();
    ASSERT_TRUE(std::regex_search(fifth, delta, std::regex("\\[\\+([0-9]+\\.[0-9]{3})\\]")));
    EXPECT_GE(std::stod(delta[1]), 0.3) << fifth;
}

TEST_F(RsxtermScreenInTerminal, HexRowsAndTheirTextTurnedOnAndOff)
{
    ASSERT_TRUE(start({"--hex"}));
    // Rows go on across reads and lines: sixteen bytes each, the last one
    // drawn again as it grows.
    feedPort(board, "Hello\r\n");
    ASSERT_TRUE(waitForScreen(pane, "Hello.."));
    feedPort(board, std::string("\x00\x1b[1m\x7f\xff", 7));
    ASSERT_TRUE(waitForScreen(pane, "Hello....[1m.."));
    feedPort(board, "0123456789abcdef");
    ASSERT_TRUE(waitForScreen(pane, " 23456789abcdef")) << paneScreen(pane);
    std::vector<std::string> expected = {
        "48 65 6c 6c 6f 0d 0a 00 1b 5b 31 6d 7f ff 30 31  Hello....[1m..01",
        "32 33 34 35 36 37 38 39 61 62 63 64 65 66        23456789abcdef",
    };
    std::vector<std::string> rows = linesFrom("Hello..");
    ASSERT_GE(rows.size(), 2u) << paneScreen(pane);
    EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 2), expected) << paneScreen(pane);

    pressKeys(pane, {"C-]", "v"});
    ASSERT_TRUE(waitForScreen(pane, "rsxterm: hex view off")) << paneScreen(pane);
    feedPort(board, "plain\r\n");
    ASSERT_TRUE(waitForScreen(pane, "\nplain\n")) << paneScreen(pane);
    pressKeys(pane, {"C-]", "i"});
    EXPECT_TRUE(waitForScreen(pane, "rsxterm: character delay off, line delay off; Enter sends CR; timestamps off; "
                                    "lone LF as it is; hex view off"))
        << paneScreen(pane);
    pressKeys(pane, {"C-]", "v"});
    ASSERT_TRUE(waitForScreen(pane, "rsxterm: hex view on"));
    feedPort(board, "ok");
    EXPECT_TRUE(waitForScreen(pane, "6f 6b" + std::string(14 * 3 + 1 + 1, ' ') + "ok")) << paneScreen(pane);
    pressKeys(pane, {"C-]", "q"});
    EXPECT_EQ(exitStatus(), 0);
}

TEST_F(RsxtermScreenInTerminal, ALoneLineFeedShownAsANewLineWhenAsked)
{
    const struct {
        std::vector<std::string> options;
        std::vector<std::string> rows;
    } cases[] = {
        {{}, {"first", "     second", "third"}},
        {{"--lf-newline"}, {"first", "second", "third"}},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.options.empty() ? "as it is" : "as a new line");
        ASSERT_TRUE(start(each.options));
        feedPort(board, "first\nsecond\r\nthird\r\n");
        ASSERT_TRUE(waitForScreen(pane, "third"));
        EXPECT_EQ(linesFrom("first"), each.rows) << paneScreen(pane);
        pressKeys(pane, {"C-]", "q"});
        EXPECT_EQ(exitStatus(), 0);
        stopPane(&pane);
    }
}

TEST_F(RsxtermScreenInTerminal, EnterSendsWhatTheOptionSays)
{
    const struct {
        const char *enter;
        std::string sent;
    } cases[] = {
        {"cr", "ls\r"},
        {"lf", "ls\n"},
        {"crlf", "ls\r\n"},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.enter);
        ASSERT_TRUE(start({"--enter", each.enter}));
        typeText(pane, "ls");
        pressKeys(pane, {"Enter", "C-j"});
        EXPECT_EQ(boardReceives(board, each.sent.size() + 1), each.sent + "\n") << "Ctrl-J stays LF";
        pressKeys(pane, {"C-]", "i"});
        EXPECT_TRUE(waitForScreen(pane, std::string("Enter sends ") +
                                            (each.sent == "ls\r" ? "CR;" : each.sent == "ls\n" ? "LF;" : "CR LF;")))
            << paneScreen(pane);
        pressKeys(pane, {"C-]", "q"});
        EXPECT_EQ(exitStatus(), 0);
        stopPane(&pane);
    }
}

// A paste of lines with a line delay arrives intact, each line no sooner
// than the delays allow; the delays can be changed while it goes out.
TEST_F(RsxtermScreenInTerminal, APasteArrivesWithItsDelays)
{
    ASSERT_TRUE(start({"--line-delay", "60", "--char-delay", "0.5", "--enter", "crlf"}));
    std::string paste;
    std::string sent;
    for (int line = 0; line < 12; ++line) {
        std::string text = "echo line " + std::to_string(line) + " of the paste";
        paste += text + "\r";
        sent += text + "\r\n";
    }
    long long typedAt = monotonicUs();
    typeText(pane, paste);
    std::vector<Arrival> arrivals = boardArrivals(board, sent.size());
    expectPaced(arrivals, sent, typedAt, 500, 60000);

    pressKeys(pane, {"C-]", "i"});
    EXPECT_TRUE(waitForScreen(pane, "rsxterm: character delay 0.5 ms, line delay 60 ms; Enter sends CR LF;"))
        << paneScreen(pane);
    // Typed after the escape key: digits and one point; other keys are
    // refused with a line and the prompt comes back with what was typed.
    pressKeys(pane, {"C-]", "l"});
    ASSERT_TRUE(waitForScreen(pane, "rsxterm: line delay in ms, now 60 ms (Enter sets it, Esc keeps it):"));
    typeText(pane, "15x");
    EXPECT_TRUE(waitForScreen(pane, "rsxterm: not taken (key 0x78); a delay is milliseconds, digits and one '.', "
                                    "Backspace, Enter, Esc\nrsxterm: line delay in ms, now 60 ms (Enter sets it, Esc "
                                    "keeps it): 15"))
        << paneScreen(pane);
    // An arrow's escape sequence is refused whole, not taken as Esc.
    pressKeys(pane, {"Up"});
    EXPECT_TRUE(waitForScreen(pane, "rsxterm: not taken (key 0x1b 0x5b 0x41); a delay is milliseconds, digits and "
                                    "one '.', Backspace, Enter, Esc"))
        << paneScreen(pane);
    typeText(pane, "0.");
    pressKeys(pane, {"BSpace", "Enter"});
    EXPECT_TRUE(waitForScreen(pane, "rsxterm: line delay 150 ms")) << paneScreen(pane);
    pressKeys(pane, {"C-]", "c"});
    ASSERT_TRUE(waitForScreen(pane, "rsxterm: character delay in ms, now 0.5 ms"));
    typeText(pane, "3");
    pressKeys(pane, {"Escape"});
    EXPECT_TRUE(waitForScreen(pane, "rsxterm: character delay unchanged (0.5 ms)")) << paneScreen(pane);
    EXPECT_EQ(boardReceives(board, 1, 300), "") << "a typed delay went to the board";

    typedAt = monotonicUs();
    typeText(pane, "a\rb\r");
    expectPaced(boardArrivals(board, 6), "a\r\nb\r\n", typedAt, 500, 150000);
    pressKeys(pane, {"C-]", "q"});
    EXPECT_EQ(exitStatus(), 0);
}

// While bytes wait for their delays, quitting acts at once and drops
// them, and so does a signal.
TEST_F(RsxtermScreenInTerminal, QuitAndSignalsActWhileAPasteWaits)
{
    const std::string paste(400, 'x');
    for (const char *way : {"quit", "SIGTERM"}) {
        SCOPED_TRACE(way);
        ASSERT_TRUE(start({"--char-delay", "100"}));
        typeText(pane, paste);
        ASSERT_EQ(boardReceives(board, 2), "xx");
        if (std::string(way) == "quit")
            pressKeys(pane, {"C-]", "q"});
        else
            kill(rsxtermPid(), SIGTERM);
        EXPECT_EQ(exitStatus(), std::string(way) == "quit" ? 0 : 143) << paneScreen(pane);
        // Ended with most of the paste still queued, which no one sends.
        std::string rest = boardReceives(board, paste.size(), 500);
        EXPECT_LT(rest.size(), paste.size() - 10);
        stopPane(&pane);
    }
}

// rsxterm in pipes: standard input from the test, standard output and
// error into files; returns what it wrote to each and its exit status.
struct PipeRun {
    int status = -1;
    std::string out;
    std::string err;
};

class RsxtermScreenInPipes : public RsxtermScreen {
protected:
    void start(const std::vector<std::string> &arguments)
    {
        int input[2];
        ASSERT_EQ(pipe(input), 0);
        output = std::tmpfile();
        errors = std::tmpfile();
        std::fflush(nullptr);
        std::vector<std::string> words = rsxtermWords(arguments);
        pid = fork();
        if (pid == 0) {
            dup2(input[0], STDIN_FILENO);
            dup2(fileno(output), STDOUT_FILENO);
            dup2(fileno(errors), STDERR_FILENO);
            close(input[0]);
            close(input[1]);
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
    PipeRun finish()
    {
        if (inputEnd >= 0)
            close(inputEnd);
        inputEnd = -1;
        PipeRun run;
        int waitStatus = 0;
        run.status = waitpid(pid, &waitStatus, 0) == pid && WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
        run.out = takeAll(output);
        run.err = takeAll(errors);
        return run;
    }
    static std::string takeAll(std::FILE *file)
    {
        std::string text;
        std::rewind(file);
        char piece[4096];
        size_t count;
        while ((count = std::fread(piece, 1, sizeof piece, file)) > 0)
            text.append(piece, count);
        std::fclose(file);
        return text;
    }

    pid_t pid = -1;
    int inputEnd = -1;
    std::FILE *output = nullptr;
    std::FILE *errors = nullptr;
};

TEST_F(RsxtermScreenInPipes, TheScreenTransformsLeaveOutputThatIsNoTerminalAlone)
{
    std::string every;
    for (int value = 0; value < 256; ++value)
        every += static_cast<char>(value);
    start({"--quiet-exit", "0.5", "--timestamps=wall,delta", "--hex", "--lf-newline", "--enter", "crlf"});
    send("a\rb\n");
    EXPECT_EQ(boardReceives(board, 4), "a\rb\n") << "no Enter key in scripted use";
    feedPort(board, "x\ny\r\n" + every);
    PipeRun run = finish();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "x\ny\r\n" + every);
    EXPECT_EQ(run.err, "");
}

TEST_F(RsxtermScreenInPipes, ScriptedLinesLeaveWithTheirDelaysBeforeTheQuietEnd)
{
    start({"--quiet-exit", "0.2", "--line-delay", "80"});
    const std::string script = "setenv a 1\nsetenv b 2\nprintenv\n";
    long long sentAt = monotonicUs();
    send(script);
    std::vector<Arrival> arrivals = boardArrivals(board, script.size());
    PipeRun run = finish();
    expectPaced(arrivals, script, sentAt, 0, 80000);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
}

TEST_F(RsxtermScreen, WrongValuesAreNamed)
{
    const std::string usage = "Usage: rsxterm [options] [PORT] (rsxterm --help tells more)\n";
    const struct {
        std::vector<std::string> arguments;
        std::string said;
    } cases[] = {
        {{"--timestamps=time"}, "rsxterm: timestamps are wall, delta or elapsed, or several joined by commas, not `time'\n"},
        {{"--timestamps="}, "rsxterm: timestamps are wall, delta or elapsed, or several joined by commas, not `'\n"},
        {{"--char-delay", "1,5"}, "rsxterm: a delay is milliseconds up to 60000, such as 20 or 0.5, not `1,5'\n"},
        {{"--line-delay", "60001"}, "rsxterm: a delay is milliseconds up to 60000, such as 20 or 0.5, not `60001'\n"},
        {{"--enter", "cr-lf"}, "rsxterm: Enter sends cr, lf or crlf, not `cr-lf'\n"},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.arguments[0]);
        ProgramResult result = runCommand(rsxtermWords(each.arguments), {});
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, each.said + usage);
        EXPECT_EQ(result.out, "");
    }
}

} // namespace
