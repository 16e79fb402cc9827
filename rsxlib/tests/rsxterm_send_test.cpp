// rsxterm sending files to receivers no one here wrote: lrzsz's rb and rx
// on a serial line of two pseudo-terminals (clean or noisy), and U-Boot's
// loady and loadx under QEMU, driven in a tmux pane through the escape
// command. Under the emulator when cross-building (U-Boot skipped there:
// too slow).
#include "line_between.h"
#include "lock_names.h"
#include "program_run.h"
#include "tmux_pane.h"
#include "uboot_board.h"
#include "wait_until.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <poll.h>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Bytes with 0x00, 0x18 (CAN), 0x1A (the padding) and 0xFF among them.
std::string testBytes(size_t size)
{
    std::string bytes;
    const unsigned char special[] = {0x18, 0x00, 0x1a, 0xff};
    for (size_t at = 0; at < size; ++at)
        bytes += static_cast<char>(at < 4 ? special[at] : ((at * 2654435761u) >> 13) & 0xff);
    return bytes;
}

uint32_t crc32Of(const std::string &bytes)
{
    uint32_t crc = 0xffffffffu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 1 ? (crc >> 1) ^ 0xedb88320u : crc >> 1;
    }
    return ~crc;
}

bool onPath(const std::string &program)
{
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

bool underEmulator()
{
    return std::string(EMULATOR_COMMAND) != "";
}

pid_t startIn(const std::string &folder, const std::vector<std::string> &words, const std::string &tty,
              const std::string &errors)
{
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0)
            _exit(127);
        int in = open(tty.c_str(), O_RDWR | O_NOCTTY);
        int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, STDIN_FILENO);
        dup2(tty == "/dev/null" ? err : in, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        std::vector<char *> argv;
        for (const std::string &word : words)
            argv.push_back(const_cast<char *>(word.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

int exitOf(pid_t pid)
{
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class RsxtermSendsToLrzsz : public testing::Test {
protected:
    void SetUp() override
    {
        if (!onPath("rb") || !onPath("rx"))
            GTEST_SKIP() << "lrzsz is not installed (scripts/install-deps installs it)";
        char pattern[] = "/tmp/rsxterm-send-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        ASSERT_EQ(mkdir((folder + "/rx").c_str(), 0755), 0);
        ASSERT_TRUE(startLine(&line));
    }
    void TearDown() override
    {
        for (pid_t pid : {rsxterm, receiver})
            if (pid > 0) {
                kill(pid, SIGKILL);
                exitOf(pid);
            }
        stopLine(&line);
        if (!folder.empty())
            std::system(("rm -rf " + folder).c_str());
    }

    // rsxterm sends `file` at start; the receiver starts once rsxterm has
    // said that it waits.
    void send(const std::string &protocol, const std::string &file, const std::vector<std::string> &receiverWords)
    {
        rsxterm = startIn(folder,
                          commandWords(EMULATOR_COMMAND, RSXTERM_PROGRAM,
                                       {"--no-lock", "--quiet-exit", "0", "--protocol", protocol, "--send", file,
                                        line.near.slave}),
                          "/dev/null", folder + "/rsxterm.err");
        ASSERT_TRUE(waitUntil([this] { return readFile(folder + "/rsxterm.err").find("rsxterm: ") != std::string::npos; },
                              60000, 20))
            << readFile(folder + "/rsxterm.err");
        if (!receiverWords.empty())
            receiver = startIn(folder + "/rx", receiverWords, line.far.slave, folder + "/receiver.err");
    }
    int rsxtermEnds()
    {
        int status = exitOf(rsxterm);
        rsxterm = -1;
        return status;
    }
    int receiverEnds()
    {
        int status = exitOf(receiver);
        receiver = -1;
        return status;
    }
    std::string errors() { return readFile(folder + "/rsxterm.err"); }

    std::string folder;
    LineBetween line;
    pid_t rsxterm = -1;
    pid_t receiver = -1;
};

struct LrzszCase {
    const char *protocol;
    const char *shownProtocol;
    std::vector<std::string> receiver;
    std::vector<size_t> sizes;
};

const LrzszCase LRZSZ_CASES[] = {
    {"ymodem", "YMODEM", {"rb"}, {0, 1, 127, 128, 129, 1023, 1024, 1025, 65537, 1 << 20}},
    {"xmodem", "XMODEM", {"rx", "-c", "f.bin"}, {1, 127, 128, 129, 1025}},
    {"xmodem-1k", "XMODEM-1K", {"rx", "-c", "f.bin"}, {1023, 1024, 1025, 65537}},
    {"xmodem", "XMODEM", {"rx", "f.bin"}, {129, 1024}},
};

TEST_F(RsxtermSendsToLrzsz, EverySizeArrivesByteForByteWithItsResultLine)
{
    for (const LrzszCase &c : LRZSZ_CASES) {
        for (size_t size : c.sizes) {
            if (underEmulator() && size > 65537)
                continue; // the emulated sender is slow; the small sizes tell the same
            SCOPED_TRACE(std::string(c.protocol) + " " + c.receiver[0] + " " + std::to_string(size));
            const std::string bytes = testBytes(size);
            writeFile(folder + "/f.bin", bytes, 0644);
            unlink((folder + "/rx/f.bin").c_str());
            send(c.protocol, "f.bin", c.receiver);
            EXPECT_EQ(rsxtermEnds(), 0) << errors();
            EXPECT_EQ(receiverEnds(), 0) << readFile(folder + "/receiver.err");
            std::string got = readFile(folder + "/rx/f.bin");
            // rx's answer to the end (EOT) can be lost as it resets its
            // terminal: the line then says so.
            if (std::string(c.protocol) == "ymodem") {
                EXPECT_TRUE(got == bytes) << got.size() << " bytes arrived";
            } else {
                // XMODEM carries whole blocks: the file and its padding.
                ASSERT_GE(got.size(), size);
                EXPECT_TRUE(got.substr(0, size) == bytes);
                EXPECT_EQ(got.substr(size), std::string(got.size() - size, '\x1a'));
                EXPECT_EQ(got.size() % 128, 0u);
            }
            std::string text = errors();
            EXPECT_NE(text.find("rsxterm: sending f.bin (" + std::to_string(size) + " bytes) with " +
                                c.shownProtocol + "\n"),
                      std::string::npos)
                << text;
            EXPECT_TRUE(std::regex_search(text, std::regex("\nrsxterm: f\\.bin sent with " +
                                                           std::string(c.shownProtocol) + ": " +
                                                           std::to_string(size) +
                                                           " bytes in [0-9]+\\.[0-9] s(, [0-9.]+ KiB/s)?(; [0-9]+ blocks? sent again)?(; the receiver did not confirm the end)?\n$")))
                << text;
        }
    }
}

TEST_F(RsxtermSendsToLrzsz, ANoisyLineCostsResendsNotBytes)
{
    // Every 20th block of 1029 bytes has one byte changed on its way.
    line.noise = [](size_t offset, unsigned char &byte) {
        if (offset % (20 * 1029) == 500)
            byte ^= 0x55;
    };
    const std::string bytes = testBytes(100000);
    writeFile(folder + "/f.bin", bytes, 0644);
    send("ymodem", "f.bin", {"rb"});
    EXPECT_EQ(rsxtermEnds(), 0) << errors();
    EXPECT_EQ(receiverEnds(), 0);
    EXPECT_TRUE(readFile(folder + "/rx/f.bin") == bytes);
    EXPECT_TRUE(std::regex_search(errors(), std::regex("f\\.bin sent with YMODEM: 100000 bytes in .*; [0-9]+ blocks? sent again\n$")))
        << errors();
}

TEST_F(RsxtermSendsToLrzsz, AReceiverThatStopsAnsweringEndsTheTransferWithALine)
{
    const std::string bytes = testBytes(1 << 20);
    writeFile(folder + "/f.bin", bytes, 0644);
    send("ymodem", "f.bin", {"rb"});
    // rb stopped in the middle of the file: it says nothing more.
    ASSERT_TRUE(waitUntil(
        [this] {
            struct stat status;
            return stat((folder + "/rx/f.bin").c_str(), &status) == 0 && status.st_size > 20000;
        },
        60000, 5));
    kill(receiver, SIGKILL);
    receiverEnds();
    EXPECT_EQ(rsxtermEnds(), 1);
    EXPECT_TRUE(std::regex_search(
        errors(), std::regex("\nrsxterm: sending f\\.bin stopped after [0-9]+ of 1048576 bytes: no answer from the "
                             "receiver within 15 s\n$")))
        << errors();
}

// rb killed before the first block reaches it answers with its cancel
// (CAN ten times). The line holds the first block until rb is gone. rb
// flushes its terminal a fraction of a millisecond after its cancel,
// which on a pseudo-terminal drops what the far side has not yet read;
// so rb's answers here go through a pipe the test passes on.
TEST_F(RsxtermSendsToLrzsz, AReceiverThatCancelsEndsTheTransferWithItsLine)
{
    auto held = std::make_shared<std::atomic<bool>>(false);
    auto release = std::make_shared<std::atomic<bool>>(false);
    line.noise = [=](size_t offset, unsigned char &) {
        if (offset != 0)
            return;
        *held = true;
        waitUntil([&] { return release->load(); }, 30000, 5);
    };
    writeFile(folder + "/f.bin", testBytes(100000), 0644);
    send("ymodem", "f.bin", {});
    int answers[2];
    ASSERT_EQ(pipe(answers), 0);
    std::fflush(nullptr);
    receiver = fork();
    if (receiver == 0) {
        int in = open(line.far.slave, O_RDWR | O_NOCTTY);
        int err = open((folder + "/receiver.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (chdir((folder + "/rx").c_str()) != 0)
            _exit(127);
        dup2(in, STDIN_FILENO);
        dup2(answers[1], STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        close(answers[0]);
        execlp("rb", "rb", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(answers[1]);
    const int nearMaster = line.near.master;
    std::thread passOn([&] {
        unsigned char said[256];
        ssize_t count;
        while ((count = read(answers[0], said, sizeof said)) > 0)
            if (write(nearMaster, said, static_cast<size_t>(count)) != count)
                break;
    });
    const bool blockHeld = waitUntil([&] { return held->load(); }, 30000, 5);
    kill(receiver, SIGTERM);
    int status = 0;
    const bool receiverGone = waitUntil([&] { return waitpid(receiver, &status, WNOHANG) == receiver; }, 10000, 5);
    *release = true;
    if (receiverGone) {
        receiver = -1;
        passOn.join(); // the pipe ends with rb
    } else {
        kill(receiver, SIGKILL);
        passOn.join();
    }
    close(answers[0]);
    ASSERT_TRUE(blockHeld) << "the first block never came";
    ASSERT_TRUE(receiverGone) << "rb did not end";
    EXPECT_EQ(rsxtermEnds(), 1);
    // rb's backspaces after its cancel reach the console's output.
    EXPECT_TRUE(std::regex_search(
        errors(), std::regex("\nrsxterm: sending f\\.bin stopped after 0 of 100000 bytes: the receiver cancelled\n")))
        << errors();
}

TEST_F(RsxtermSendsToLrzsz, AFileThatCannotBeSentIsRefusedBeforeAnything)
{
    ASSERT_EQ(mkdir((folder + "/folder").c_str(), 0755), 0);
    int big = open((folder + "/big.img").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(ftruncate(big, 0x100000000LL), 0);
    close(big);
    const struct {
        std::string protocol;
        std::string file;
        std::string line;
    } cases[] = {
        {"ymodem", "missing.bin", "rsxterm: cannot send missing.bin: No such file or directory\n"},
        {"xmodem", "folder", "rsxterm: cannot send folder: not a regular file\n"},
        {"ymodem", "big.img", "rsxterm: cannot send big.img: 4294967296 bytes, more than YMODEM carries (4294967295)\n"},
    };
    for (const auto &c : cases) {
        send(c.protocol, c.file, {});
        EXPECT_EQ(rsxtermEnds(), 1);
        EXPECT_EQ(errors(), c.line);
    }
    pollfd wait = {line.far.master, POLLIN, 0};
    EXPECT_EQ(poll(&wait, 1, 200), 0) << "something reached the line";
}

// Waits until the last lines of the pane's screen show `text` (earlier
// loads left the same words higher up).
bool waitForEnd(const TmuxPane &pane, const std::string &text)
{
    return waitUntil(
        [&] {
            std::string screen = paneScreen(pane);
            return screen.find(text, screen.size() > 400 ? screen.size() - 400 : 0) != std::string::npos;
        },
        30000, 100);
}

// U-Boot in QEMU, rsxterm in a tmux pane on its console: the files go
// through the escape command, and U-Boot's crc32 must match each.
class RsxtermSendsToUboot : public testing::Test {
protected:
    void SetUp() override
    {
        if (underEmulator())
            GTEST_SKIP() << "U-Boot under QEMU with rsxterm under the emulator is too slow for a test";
        std::string missing = ubootMissing();
        if (!missing.empty())
            GTEST_SKIP() << missing;
        if (!tmuxPresent())
            GTEST_SKIP() << "tmux is not installed (scripts/install-deps installs it)";
        char pattern[] = "/tmp/rsxterm-uboot-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        std::string problem;
        ASSERT_TRUE(startBoard(&board, &problem)) << problem;
    }
    void TearDown() override
    {
        stopPane(&pane);
        stopBoard(&board);
        if (!folder.empty())
            std::system(("rm -rf " + folder).c_str());
    }

    // Loads `bytes` with `command` and the escape command's protocol key,
    // then checks the result line and U-Boot's CRC-32 over `size` bytes.
    void load(const std::string &command, const std::string &key, const std::string &shown, size_t size)
    {
        SCOPED_TRACE(command + " " + std::to_string(size));
        const std::string name = "f" + std::to_string(size) + key + ".bin";
        const std::string bytes = testBytes(size);
        writeFile(folder + "/" + name, bytes, 0644);
        typeText(pane, command + " 0x40200000");
        pressKeys(pane, {"Enter"});
        // U-Boot asks again every 4.75 s once its first 'C' has gone by.
        ASSERT_TRUE(waitForEnd(pane, "## Ready for binary")) << paneScreen(pane);
        pressKeys(pane, {"C-]", "f", key});
        ASSERT_TRUE(waitForScreen(pane, "file to send with " + shown)) << paneScreen(pane);
        typeText(pane, name);
        pressKeys(pane, {"Enter"});
        std::string done = "rsxterm: " + name + " sent with " + shown + ": " + std::to_string(size) + " bytes in";
        ASSERT_TRUE(waitForScreen(pane, done, 120000)) << paneScreen(pane);
        char crcCommand[64];
        std::snprintf(crcCommand, sizeof crcCommand, "crc32 0x40200000 %zx", size);
        char crcLine[32];
        std::snprintf(crcLine, sizeof crcLine, "==> %08x", crc32Of(bytes));
        ASSERT_TRUE(waitForEnd(pane, "Total Size")) << paneScreen(pane);
        pauseMs(300);
        typeText(pane, crcCommand);
        pressKeys(pane, {"Enter"});
        EXPECT_TRUE(waitForScreen(pane, crcLine, 20000)) << paneScreen(pane);
    }

    std::string folder;
    UbootBoard board;
    TmuxPane pane;
};

TEST_F(RsxtermSendsToUboot, LoadyAndLoadxTakeEveryFileWhole)
{
    std::string command = "cd " + shellQuoted(folder) + " && exec";
    for (const std::string &word : commandWords(EMULATOR_COMMAND, RSXTERM_PROGRAM, {"--no-lock", board.path}))
        command += " " + shellQuoted(word);
    ASSERT_TRUE(startPane(&pane, command));
    ASSERT_TRUE(waitForScreen(pane, "q to quit"));
    for (size_t size : {1, 127, 128, 129, 1023, 1024, 1025, 65537})
        load("loady", "y", "YMODEM", size);
    for (size_t size : {1, 129, 1025})
        load("loadx", "k", "XMODEM-1K", size);
}

// A paste of about 4 KB of echo commands, the lines paced by the line
// delay: U-Boot must run each of them, so its log shows every line's text
// on a line of its own, in order.
TEST_F(RsxtermSendsToUboot, APasteWithALineDelayRunsEveryCommand)
{
    std::string command = "cd " + shellQuoted(folder) + " && exec";
    for (const std::string &word : commandWords(EMULATOR_COMMAND, RSXTERM_PROGRAM,
                                                {"--no-lock", "--line-delay", "30",
                                                 "--log", "board.log", board.path}))
        command += " " + shellQuoted(word);
    ASSERT_TRUE(startPane(&pane, command));
    ASSERT_TRUE(waitForScreen(pane, "q to quit"));
    std::vector<std::string> texts;
    std::string paste;
    for (int at = 0; paste.size() < 4096; ++at) {
        char text[64];
        std::snprintf(text, sizeof text, "pasted line %03d of the velmora test %08x", at, crc32Of(std::to_string(at)));
        texts.push_back(text);
        paste += "echo " + texts.back() + "\n";
    }
    writeFile(folder + "/paste", paste, 0644);
    pasteFile(pane, folder + "/paste");
    const std::string last = "\n" + texts.back() + "\r\n";
    EXPECT_TRUE(waitUntil([&] { return readFile(folder + "/board.log").find(last) != std::string::npos; }, 60000, 100))
        << readFile(folder + "/board.log");
    pauseMs(300);
    const std::string log = readFile(folder + "/board.log");
    size_t from = 0;
    for (const std::string &text : texts) {
        // The command's echo, then what it printed on a line of its own.
        size_t echoed = log.find("echo " + text + "\r\n", from);
        ASSERT_NE(echoed, std::string::npos) << "the command for \"" << text << "\" did not arrive whole:\n"
                                             << log.substr(from, 400);
        from = echoed + 5 + text.size() + 2;
        ASSERT_EQ(log.compare(from, text.size() + 2, text + "\r\n"), 0)
            << "\"" << text << "\" was not printed:\n" << log.substr(from, 400);
        from += text.size() + 2;
    }
}

} // namespace
