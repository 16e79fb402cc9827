// Sends a file with YMODEM from rsxterm and from lrzsz's `sb -k`, side by
// side in one run, to the same receivers:
//
// - 1 MiB into lrzsz's `rb` on a serial line made of two pseudo-terminals
//   (each program on a terminal of its own, a thread passing the bytes);
//   each sender is started first, the clock runs from rb's start to its
//   end with the file;
// - 64 KiB into U-Boot's `loady` under QEMU (qemu-system-arm, Debian's
//   u-boot-qemu). Each sender is started first and waits on the console;
//   then `loady` is typed and the clock runs until the sender has ended,
//   so both meet the bootloader's first 'C' alike.
//
// Prints the best of several runs for each and rsxterm's ratio to sb. A
// benchmark, not a test: the figures depend on the machine.
#include "line_between.h"
#include "lock_names.h"
#include "uboot_board.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int RUNS = 2;
constexpr int UBOOT_RUNS = 2;
constexpr const char *LOAD_ADDRESS = "0x40200000";

double since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string randomBytes(size_t count)
{
    std::string bytes(count, '\0');
    unsigned state = 12345;
    for (char &byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 16);
    }
    return bytes;
}

// Starts `words` with standard input and output on the terminal `tty`
// (or /dev/null and `output` for rsxterm, which opens its port itself),
// in `folder`.
pid_t startProgram(const std::vector<std::string> &words, const std::string &tty, const std::string &folder,
                   const std::string &output = "/dev/null")
{
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0)
            _exit(127);
        int in = open(tty.empty() ? "/dev/null" : tty.c_str(), O_RDWR | O_NOCTTY);
        int out = tty.empty() ? open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644) : in;
        int err = open((folder + "/" + words[0].substr(words[0].rfind('/') + 1) + ".err").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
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

int waitFor(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> senderWords(bool rsxterm, const std::string &file, const std::string &port)
{
    if (rsxterm)
        return {RSXTERM_PROGRAM, "--no-lock", "--quiet-exit", "0", "--protocol", "ymodem", "--send", file, port};
    return {"sb", "-k", file};
}

// One run into rb; the time, or a negative number when the file did not
// arrive whole.
double intoRb(bool rsxterm, const std::string &folder, const std::string &file, const std::string &payload)
{
    LineBetween line;
    if (!startLine(&line))
        return -1;
    std::string into = folder + "/rb";
    std::system(("rm -rf " + into + " && mkdir " + into).c_str());
    // The sender waits first; the clock runs from the receiver's start.
    pid_t sender = rsxterm ? startProgram(senderWords(true, file, line.near.slave), "", folder)
                           : startProgram(senderWords(false, file, ""), line.near.slave, folder);
    usleep(300000);
    Clock::time_point start = Clock::now();
    pid_t receiver = startProgram({"rb"}, line.far.slave, into);
    // The clock stops when rb has the file and ends: lrzsz's last answer
    // (to the closing header) can be lost as rb resets its terminal, and
    // a sender may then wait for it in vain; it gets a few seconds more.
    int receiverStatus = waitFor(receiver);
    double seconds = since(start);
    for (int waited = 0; waited < 50 && waitpid(sender, nullptr, WNOHANG) == 0; ++waited)
        usleep(100000);
    kill(sender, SIGKILL);
    waitpid(sender, nullptr, 0);
    stopLine(&line);
    bool whole = readFile(into + "/" + file.substr(file.rfind('/') + 1)) == payload;
    return receiverStatus == 0 && whole ? seconds : -1;
}

// One run into loady; the time, or a negative number.
double intoLoady(bool rsxterm, const UbootBoard &board, const std::string &folder, const std::string &file)
{
    std::string output = folder + "/rsxterm.out";
    pid_t sender = rsxterm ? startProgram(senderWords(true, file, board.path), "", folder, output)
                           : startProgram(senderWords(false, file, ""), board.path, folder);
    usleep(500000);
    std::string command = std::string("loady ") + LOAD_ADDRESS + "\r";
    if (write(board.console, command.data(), command.size()) != static_cast<ssize_t>(command.size()))
        return -1;
    Clock::time_point start = Clock::now();
    int status = waitFor(sender);
    double seconds = since(start);
    std::string seen = rsxterm ? readFile(output) : "";
    readUntil(board, "\n=> ", 20000, &seen);
    bool loaded = seen.find("Total Size      = 0x00010000 = 65536 Bytes") != std::string::npos;
    if (!loaded)
        std::fprintf(stderr, "loady said: %s\n", seen.c_str());
    return status == 0 && loaded ? seconds : -1;
}

void report(const char *what, double rsxterm, double sb)
{
    if (rsxterm < 0 || sb < 0) {
        std::printf("%-34s failed (rsxterm %.2f s, sb -k %.2f s)\n", what, rsxterm, sb);
        return;
    }
    std::printf("%-34s rsxterm %6.2f s   sb -k %6.2f s   ratio %.2f\n", what, rsxterm, sb, rsxterm / sb);
}

double best(double current, double run)
{
    if (run < 0)
        return current;
    return current < 0 || run < current ? run : current;
}

} // namespace

int main()
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    char pattern[] = "/tmp/file-send-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return 1;
    std::string folder = pattern;
    const std::string big = randomBytes(1 << 20);
    const std::string small = randomBytes(1 << 16);
    writeFile(folder + "/big.bin", big, 0644);
    writeFile(folder + "/small.bin", small, 0644);

    double rsxterm = -1;
    double sb = -1;
    for (int run = 0; run < RUNS; ++run) {
        rsxterm = best(rsxterm, intoRb(true, folder, folder + "/big.bin", big));
        sb = best(sb, intoRb(false, folder, folder + "/big.bin", big));
    }
    report("1 MiB YMODEM into rb on a pty:", rsxterm, sb);

    int skipped = 0;
    std::string missing = ubootMissing();
    UbootBoard board;
    std::string problem;
    if (!missing.empty()) {
        std::printf("64 KiB YMODEM into U-Boot loady:    skipped: %s\n", missing.c_str());
        skipped = 77;
    } else if (!startBoard(&board, &problem)) {
        std::printf("64 KiB YMODEM into U-Boot loady:    U-Boot did not start: %s\n", problem.c_str());
    } else {
        rsxterm = -1;
        sb = -1;
        for (int run = 0; run < UBOOT_RUNS; ++run) {
            rsxterm = best(rsxterm, intoLoady(true, board, folder, folder + "/small.bin"));
            sb = best(sb, intoLoady(false, board, folder, folder + "/small.bin"));
        }
        report("64 KiB YMODEM into U-Boot loady:", rsxterm, sb);
    }
    stopBoard(&board);
    if (getenv("KEEP") == nullptr) std::system(("rm -rf " + folder).c_str());
    return skipped;
}
