/*
 * Starts QEMU as a child process, learns the name of its pseudo-terminal from a pipe on its
 * standard output and then talks to U-Boot through that terminal with timed reads. startBoard
 * fills the UbootBoard that readUntil, runOnBoard and stopBoard work on. When it fails after the
 * fork, the process id and a console already opened stay in the struct, so stopBoard is still to
 * be called.
 */
#include "uboot_board.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char *QEMU = "qemu-system-arm";

long long nowMs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

bool onPath(const char *program)
{
    std::string path = getenv("PATH") != nullptr ? getenv("PATH") : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= path.size()) {
        size_t colon = path.find(':', start);
        if (colon == std::string::npos)
            colon = path.size();
        std::string candidate = path.substr(start, colon - start) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0)
            return true;
        start = colon + 1;
    }
    return false;
}

// QEMU's first line: "char device redirected to /dev/pts/N (label serial0)".
std::string terminalNamed(int output, int milliseconds)
{
    std::string text;
    long long end = nowMs() + milliseconds;
    // One read may bring only part of the line, so pieces are gathered until a newline. The time
    // left is worked out anew each round, which makes the limit hold for the whole wait.
    while (text.find('\n') == std::string::npos) {
        long long left = end - nowMs();
        pollfd wait = {output, POLLIN, 0};
        if (left <= 0 || poll(&wait, 1, static_cast<int>(left)) <= 0)
            return "";
        char buffer[256];
        ssize_t count = read(output, buffer, sizeof buffer);
        if (count <= 0)
            return "";
        text.append(buffer, static_cast<size_t>(count));
    }
    size_t at = text.find("/dev/pts/");
    if (at == std::string::npos)
        return "";
    // The name ends at the blank before the label: "/dev/pts/7 (label serial0)" gives /dev/pts/7.
    size_t end_ = text.find_first_of(" \n", at);
    return text.substr(at, end_ - at);
}

} // namespace

std::string ubootMissing()
{
    if (!onPath(QEMU))
        return "qemu-system-arm is not installed (scripts/install-deps installs it)";
    if (access(UBOOT_FIRMWARE, R_OK) != 0)
        return std::string(UBOOT_FIRMWARE) + " is missing (package u-boot-qemu; scripts/install-deps installs it)";
    return "";
}

bool startBoard(UbootBoard *board, std::string *problem)
{
    int output[2];
    if (pipe2(output, O_CLOEXEC) != 0) {
        *problem = "no pipe";
        return false;
    }
    std::fflush(nullptr);
    board->qemu = fork();
    if (board->qemu == 0) {
        // The copy made by dup2 stays open across exec, while the two pipe ends themselves close
        // through O_CLOEXEC.
        dup2(output[1], STDOUT_FILENO);
        int nothing = open("/dev/null", O_RDONLY);
        dup2(nothing, STDIN_FILENO);
        execlp(QEMU, QEMU, "-M", "virt", "-m", "128", "-nographic", "-bios", UBOOT_FIRMWARE, "-serial", "pty",
               "-monitor", "none", "-display", "none", "-nic", "none", static_cast<char *>(nullptr));
        _exit(127);
    }
    // With the parent's write end closed, read meets the end of the pipe when the fork or exec
    // failed or QEMU quit, instead of waiting out the 20 seconds.
    close(output[1]);
    board->path = terminalNamed(output[0], 20000);
    close(output[0]);
    if (board->path.empty()) {
        *problem = "QEMU named no pseudo-terminal";
        return false;
    }
    board->console = open(board->path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (board->console < 0) {
        *problem = "cannot open " + board->path;
        return false;
    }
    termios settings;
    tcgetattr(board->console, &settings);
    // Raw mode keeps the terminal from echoing U-Boot's output back to it as input and from
    // translating carriage returns and newlines.
    cfmakeraw(&settings);
    tcsetattr(board->console, TCSANOW, &settings);
    std::string seen;
    if (!readUntil(*board, "autoboot", 30000, &seen)) {
        *problem = "no autoboot countdown: " + seen;
        return false;
    }
    // A key stops the countdown; the prompt follows.
    if (write(board->console, "\r", 1) != 1 || !readUntil(*board, UBOOT_PROMPT, 30000, &seen)) {
        *problem = "no prompt: " + seen;
        return false;
    }
    return true;
}

bool readUntil(const UbootBoard &board, const std::string &text, int milliseconds, std::string *seen)
{
    long long end = nowMs() + milliseconds;
    // Only text that arrives during this call counts: startBoard passes the same string twice, and
    // what it held before is not searched again.
    size_t from = seen->size();
    for (;;) {
        if (seen->find(text, from) != std::string::npos)
            return true;
        long long left = end - nowMs();
        pollfd wait = {board.console, POLLIN, 0};
        if (left <= 0 || poll(&wait, 1, static_cast<int>(left)) <= 0)
            return false;
        char buffer[1024];
        ssize_t count = read(board.console, buffer, sizeof buffer);
        if (count > 0)
            seen->append(buffer, static_cast<size_t>(count));
    }
}

std::string runOnBoard(const UbootBoard &board, const std::string &line, int milliseconds)
{
    std::string typed = line + "\r";
    if (write(board.console, typed.data(), typed.size()) != static_cast<ssize_t>(typed.size()))
        return "";
    std::string seen;
    // The newline ties the match to a prompt at the start of a line, so "=> " inside the echoed
    // command does not end the wait. After a timeout the text so far is returned.
    readUntil(board, std::string("\n") + UBOOT_PROMPT, milliseconds, &seen);
    return seen;
}

void stopBoard(UbootBoard *board)
{
    if (board->console >= 0)
        close(board->console);
    board->console = -1;
    // kill with -1 would signal every process it may reach, so an unstarted or already stopped
    // board is passed over. waitpid reaps the child, so no zombie stays.
    if (board->qemu > 0) {
        kill(board->qemu, SIGTERM);
        int status = 0;
        waitpid(board->qemu, &status, 0);
    }
    board->qemu = -1;
}
