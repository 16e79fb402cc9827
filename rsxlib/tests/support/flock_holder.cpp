/*
 * Forks a process that takes the flock and reports 'y' or 'n' through one pipe, while a second
 * pipe keeps it waiting. letGo closes that pipe's write end; the child's read then ends, and its
 * exit drops the lock.
 */
#include "flock_holder.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

FlockHolder holdFlock(const std::string &path, int operation, int milliseconds)
{
    FlockHolder holder;
    int held[2], release[2];
    if (pipe(held) != 0)
        return holder;
    if (pipe(release) != 0) {
        close(held[0]);
        close(held[1]);
        return holder;
    }
    std::fflush(nullptr);
    holder.pid = fork();
    if (holder.pid == 0) {
        close(held[0]);
        // With its own copy of this write end open, the child would never see the pipe close.
        close(release[1]);
        int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW);
        char byte = fd >= 0 && flock(fd, operation) == 0 ? 'y' : 'n';
        if (write(held[1], &byte, 1) != 1)
            _exit(1);
        if (milliseconds >= 0) {
            // 1500 ms becomes 1 s and 500000000 ns.
            const timespec moment{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
            nanosleep(&moment, nullptr);
        } else {
            ssize_t ignored = read(release[0], &byte, 1);
            (void)ignored;
        }
        _exit(0);
    }
    close(held[1]);
    close(release[0]);
    char byte = 'n';
    // Waits for the child's answer, so a blocking `operation` holds up the caller too.
    holder.holding = holder.pid > 0 && read(held[0], &byte, 1) == 1 && byte == 'y';
    close(held[0]);
    holder.release = release[1];
    return holder;
}

void letGo(FlockHolder *holder)
{
    if (holder->release >= 0)
        close(holder->release);
    holder->release = -1;
    if (holder->pid > 0)
        waitpid(holder->pid, nullptr, 0);
    holder->pid = -1;
    holder->holding = false;
}

bool flockTaken(const std::string &path)
{
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    // An exclusive request conflicts with shared holders as well; LOCK_NB reports that instead of
    // waiting.
    bool taken = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return taken;
}
