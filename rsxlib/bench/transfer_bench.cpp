// Moves 1 MiB through a pseudo-terminal in each direction, once with
// rsxWrite/rsxRead and once with plain write/read on the same descriptor,
// and prints the best time of several runs and the ratio of the two.
#include "rsxlib.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr size_t TOTAL = 1 << 20;
constexpr size_t CHUNK = 4096;
constexpr int RUNS = 15;

// Filled once in main before the first fork, so each child process inherits the finished pattern
// and needs no setup inside the timed span.
char data[CHUNK];

using Clock = std::chrono::steady_clock;

// Consumes TOTAL bytes from `fd` (reading) or feeds TOTAL bytes into it
// (writing) in a child process.
pid_t startPeer(int fd, bool peerWrites)
{
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    char buffer[CHUNK];
    size_t done = 0;
    while (done < TOTAL) {
        // The last block is cut to what remains, so a writing peer puts exactly TOTAL bytes into
        // the terminal. Surplus bytes would stay queued and be read by the next run.
        ssize_t n = peerWrites ? write(fd, data, TOTAL - done < CHUNK ? TOTAL - done : CHUNK)
                               : read(fd, buffer, CHUNK);
        // The exit code is the peer's only report, and finishPeer turns it into a bool. _exit also
        // keeps the child from flushing stdio buffers copied from the parent.
        if (n <= 0)
            _exit(1);
        done += static_cast<size_t>(n);
    }
    _exit(0);
}

bool finishPeer(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double timeWrite(rsx_handle *port, int master, bool library)
{
    pid_t peer = startPeer(master, false);
    auto start = Clock::now();
    size_t done = 0;
    while (done < TOTAL) {
        ssize_t n = library ? rsxWrite(port, data, CHUNK) : write(port->port_fd, data, CHUNK);
        if (n <= 0)
            return -1;
        done += static_cast<size_t>(n);
    }
    // The clock stops only after the peer has exited, because a write returns once the kernel has
    // buffered the bytes. The time thus covers their arrival at the master side too.
    if (!finishPeer(peer))
        return -1;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double timeRead(rsx_handle *port, int master, bool library)
{
    pid_t peer = startPeer(master, true);
    auto start = Clock::now();
    char buffer[CHUNK];
    size_t done = 0;
    while (done < TOTAL) {
        ssize_t n = library ? rsxRead(port, buffer, CHUNK) : read(port->port_fd, buffer, CHUNK);
        if (n <= 0)
            return -1;
        done += static_cast<size_t>(n);
    }
    // Here the last byte has already arrived, so the time is taken before waiting for the child
    // and its exit is not counted.
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return finishPeer(peer) ? seconds : -1;
}

struct Best {
    // A negative value means that no run has been recorded yet.
    double library = -1;
    double plain = -1;
};

void keepFaster(double &fastest, double seconds)
{
    // Starting from -1, times of 0.005, 0.004 and 0.006 leave 0.005, then 0.004, then still 0.004.
    if (seconds >= 0 && (fastest < 0 || seconds < fastest))
        fastest = seconds;
}

// Library and plain runs alternate, so that both see the same machine load.
bool measureBoth(double (*measure)(rsx_handle *, int, bool), rsx_handle *port, int master, Best *best)
{
    for (int run = 0; run < RUNS; ++run) {
        double library = measure(port, master, true);
        double plain = measure(port, master, false);
        if (library < 0 || plain < 0)
            return false;
        keepFaster(best->library, library);
        keepFaster(best->plain, plain);
    }
    return true;
}

} // namespace

int main()
{
    for (size_t i = 0; i < CHUNK; ++i)
        data[i] = static_cast<char>('a' + i % 26);
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    // The other side of the pair can be opened only after grantpt and unlockpt, so both come
    // before rsxOpenPort.
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::perror("posix_openpt");
        return 1;
    }
    // Opening through the library puts the line into raw mode, and the plain calls use this same
    // descriptor, so both variants run under identical terminal settings.
    rsx_handle *port = rsxOpenPort(ptsname(master), RSX_OPT_REPORT);
    if (port == nullptr)
        return 1;

    Best writes, reads;
    // If the write runs fail, the read runs are skipped, but port and master are still closed
    // below.
    bool measured = measureBoth(timeWrite, port, master, &writes) &&
                    measureBoth(timeRead, port, master, &reads);
    rsxClosePort(port);
    close(master);
    if (!measured) {
        std::fprintf(stderr, "transfer through the pseudo-terminal failed\n");
        return 1;
    }
    double writeLibrary = writes.library, writePlain = writes.plain;
    double readLibrary = reads.library, readPlain = reads.plain;

    std::printf("1 MiB through a pseudo-terminal, %zu-byte blocks, best of %d runs\n", CHUNK, RUNS);
    // A ratio above 1 means the library was slower: 4.20 ms against 4.00 ms prints 1.050.
    std::printf("write: rsxWrite %.2f ms, write %.2f ms, ratio %.3f\n",
                writeLibrary * 1e3, writePlain * 1e3, writeLibrary / writePlain);
    std::printf("read:  rsxRead  %.2f ms, read  %.2f ms, ratio %.3f\n",
                readLibrary * 1e3, readPlain * 1e3, readLibrary / readPlain);
    return 0;
}
