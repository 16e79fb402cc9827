/*
 * Resolves a port's path to its device node, builds the lock file's name from that, and accepts
 * the process id read there only if that process is alive; the holder is filled in after the last
 * check, so a false result leaves it untouched.
 */
#include "lock_holder.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr const char *LOCK_DIRECTORY = "/var/lock";
constexpr int LOCK_NAME_LIMIT = 31; // characters of the base name that lock names keep
constexpr size_t CONTENT_LIMIT = 64;

// Reads up to `size` - 1 bytes of a file into `text`, terminated; -1 when
// it cannot be read.
ssize_t readSmallFile(const char *path, char *text, size_t size)
{
    // O_NONBLOCK keeps a FIFO without a writer from blocking the open; O_NOFOLLOW refuses a
    // symbolic link as the last part of the path.
    int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return -1;
    ssize_t length = read(fd, text, size - 1);
    close(fd);
    if (length < 0)
        return -1;
    text[length] = '\0';
    return length;
}

} // namespace

bool findLockHolder(const char *path, lock_holder &holder)
{
    char node[PATH_MAX];
    // Links are followed first: one that leads to /dev/ttyUSB0 gives LCK..ttyUSB0.
    if (realpath(path, node) == nullptr)
        return false;
    const char *slash = std::strrchr(node, '/');
    const char *base = slash != nullptr ? slash + 1 : node;
    char lockPath[PATH_MAX];
    std::snprintf(lockPath, sizeof lockPath, "%s/LCK..%.*s", LOCK_DIRECTORY, LOCK_NAME_LIMIT, base);

    char content[CONTENT_LIMIT + 1];
    if (readSmallFile(lockPath, content, sizeof content) <= 0)
        return false;
    char *end = nullptr;
    long pid = std::strtol(content, &end, 10);
    // kill() takes zero and negative numbers as process groups, so they must be ruled out before
    // the call below.
    if (end == content || pid <= 0 || pid > INT_MAX || pid == getpid())
        return false;
    // Signal 0 sends nothing and only tests; EPERM still means that the process exists.
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM)
        return false;

    holder.pid = static_cast<pid_t>(pid);
    holder.command[0] = '\0';
    char commPath[64];
    std::snprintf(commPath, sizeof commPath, "/proc/%ld/comm", pid);
    if (readSmallFile(commPath, holder.command, sizeof holder.command) > 0)
        holder.command[std::strcspn(holder.command, "\n")] = '\0';
    return true;
}
