// Port lock files: /var/lock/LCK..<base name of the device node>, holding
// the owner's process id as "%10d\n". The name comes from the node that the
// device path resolves to, links followed, so that every name of a port
// (/dev/serial/by-id/..., /dev/ttyUSB0) takes the one lock.
//
// An absent lock is made in a private file beside the lock path, written in
// full and then linked to the lock path, which fails if a lock appeared
// meanwhile: of processes racing for a free port exactly one wins, and no
// reader ever sees a lock being made as empty. Each call makes its private
// file under a name of its own (mkostemps), so threads of one process
// taking locks at the same time never meet in it. The private file is kept
// under our flock until its own name is gone again, so that whoever takes
// the flock after us finds the lock with its one link.
//
// An existing lock file is judged and, when stale or empty, rewritten in
// place while this process holds an advisory lock (flock) on it: of
// processes racing to replace the same stale lock, the first rewrites it and
// the others, waiting for the flock, then find a live owner. The rewritten
// file keeps its inode and permissions. Before judging, the lock path must
// still name the file we hold; if it was removed or replaced meanwhile, the
// lock is looked at afresh.
//
// Removing a lock goes the same way: under the flock, the lock path must
// still name the file that the open took or found, and its content must
// still name this process. A lock that another process has taken since
// (after another handle of ours removed the file) is left alone.
//
// Nobody holds the flock for longer than a few system calls, so every wait
// for it is bounded (LOCK_WAIT_MS): a process that keeps a lock file under
// its flock makes the port count as locked, its lock as not removable, and
// the port list's look as unreadable, but never makes a call hang.
//
// Threads of one process take and remove locks one at a time (one mutex of
// the process): between them, the flock would only make them look again
// and again at a lock that keeps coming and going, where one after the
// other each finds the lock free or its own.
//
// No lock file is ever opened through a symbolic link, and anything but a
// regular file at the lock path is refused. Nor is a lock file with a
// second link ever written, truncated or removed: on a kernel without
// protected hard links, anyone could link a file of another user into a
// world-writable lock folder and have a root program overwrite it.
#include "lock_file.h"

#include "device_node.h"
#include "report.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr const char *LOCK_DIRECTORY = "/var/lock";
constexpr const char *LOCK_PREFIX = "LCK..";
constexpr int BASE_NAME_MAX = 31;
constexpr int CONTENT_MAX = 64;
constexpr mode_t LOCK_MODE = 0660;
// A lock that keeps appearing or changing between our look and our action
// is looked at this often before the port counts as locked.
constexpr int LOCK_ATTEMPTS = 3;
// Inner result of the steps below: look at the lock path again.
constexpr int LOOK_AGAIN = -1;

// Held by a thread while it takes or removes a lock.
pthread_mutex_t lockSteps = PTHREAD_MUTEX_INITIALIZER;
// The pause between two tries for a busy flock.
constexpr long FLOCK_PAUSE_NS = 1000000;

// How an existing file is opened: never through a link, never waiting (a
// FIFO at the lock path), never becoming a controlling terminal.
constexpr int EXISTING_FLAGS = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// The owner's process id: the leading decimal number, after blanks; what
// follows the number does not matter. Anything that is not a positive
// process id gives 0.
pid_t parseOwner(const char *text, size_t length)
{
    size_t at = 0;
    while (at < length && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    if (at == length || text[at] < '0' || text[at] > '9')
        return 0;
    int64_t value = 0; // wide enough for any int value times 10 on every target
    for (; at < length && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 + (text[at] - '0');
        if (value > 0x7fffffff)
            return 0;
    }
    return static_cast<pid_t>(value);
}

// A process that exists counts as alive, also when we may not signal it.
bool processAlive(pid_t pid)
{
    return kill(pid, 0) == 0 || errno == EPERM;
}

// The lock content of this process.
int ownerText(char *text, size_t size)
{
    return std::snprintf(text, size, "%10d\n", static_cast<int>(getpid()));
}

void noteIdentity(LockIdentity *lock, const struct stat &status)
{
    lock->device = status.st_dev;
    lock->inode = status.st_ino;
}

// Milliseconds from `start` to now.
long long millisecondsSince(const timespec &start)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
}

// Takes the flock `operation` (LOCK_EX or LOCK_SH) on the file open as
// `fd`, waiting at most LOCK_WAIT_MS while another process holds a
// conflicting one. Returns 0, EWOULDBLOCK when the wait ran out, or the
// error of a flock that cannot be taken at all.
int flockWithin(int fd, int operation)
{
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        if (flock(fd, operation | LOCK_NB) == 0)
            return 0;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return errno;
        if (millisecondsSince(start) >= LOCK_WAIT_MS)
            return EWOULDBLOCK;
        const timespec pause{0, FLOCK_PAUSE_NS};
        nanosleep(&pause, nullptr);
    }
}

// Makes a private file beside the lock path, under a name no other call
// uses, with the lock content and permissions 0660 whatever the
// file-creation mask. The file stays open as `*held`, under our flock, and
// `made` gets its identity. Returns 0, RSX_ERR_LOCK_CREATE or
// RSX_ERR_LOCK_WRITE; leaves no file behind on failure.
int writeTempFile(char *temp, int *held, LockIdentity *made)
{
    const char *base = std::strrchr(made->path, '/') + 1 + std::strlen(LOCK_PREFIX);
    std::snprintf(temp, LOCK_PATH_SIZE, "%s/LTMP.%d.XXXXXX.%s", LOCK_DIRECTORY,
                  static_cast<int>(getpid()), base);
    int fd = mkostemps(temp, static_cast<int>(std::strlen(base)) + 1, O_CLOEXEC);
    if (fd < 0)
        return RSX_ERR_LOCK_CREATE;
    struct stat status;
    if (fchmod(fd, LOCK_MODE) != 0 || fstat(fd, &status) != 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        unlink(temp);
        return RSX_ERR_LOCK_CREATE;
    }
    char text[16];
    int length = ownerText(text, sizeof text);
    if (write(fd, text, length) <= 0) {
        close(fd);
        unlink(temp);
        return RSX_ERR_LOCK_WRITE;
    }
    noteIdentity(made, status);
    *held = fd;
    return RSX_OK;
}

// The lock path is free: link our file there, exclusively, and give up the
// flock only once the private name is gone again.
int placeNewLock(rsx_handle *handle, LockIdentity *taken)
{
    char temp[LOCK_PATH_SIZE];
    int held = -1;
    int result = writeTempFile(temp, &held, taken);
    if (result != RSX_OK)
        return recordFailure(handle, result, "createLockFile");
    int linked = link(temp, taken->path);
    int linkError = errno;
    bool single = unlink(temp) == 0;
    if (linked == 0 && !single)
        unlink(taken->path); // a lock with two names could never be removed
    close(held); // also gives up the flock
    if (linked == 0 && single)
        return RSX_OK;
    if (linked != 0 && linkError == EEXIST)
        return LOOK_AGAIN;
    return recordFailure(handle, RSX_ERR_LOCK_CREATE, "createLockFile");
}

// Opens the existing file at the lock path: for reading and writing, or
// only for reading where we may not write it. Sets `*writable`.
int openExisting(const char *path, bool *writable)
{
    int fd = open(path, O_RDWR | EXISTING_FLAGS);
    *writable = fd >= 0;
    if (fd < 0 && errno != ENOENT)
        fd = open(path, O_RDONLY | EXISTING_FLAGS);
    return fd;
}

// Whether the lock path still names the file open as `fd`; `*held` gets
// the file's status.
bool stillAtPath(int fd, const char *path, struct stat *held)
{
    struct stat named;
    return fstat(fd, held) == 0 && lstat(path, &named) == 0 && held->st_dev == named.st_dev &&
           held->st_ino == named.st_ino;
}

// Reads the content of the lock file open as `fd` and judges it; -1 when
// it cannot be read.
int readVerdict(int fd, pid_t *owner)
{
    char text[CONTENT_MAX];
    ssize_t length = pread(fd, text, sizeof text, 0);
    if (length < 0)
        return -1;
    return judgeLockContent(text, static_cast<size_t>(length), owner);
}

// Puts our content in place of the stale or empty file open as `fd`,
// keeping its inode and permissions.
int rewriteInPlace(rsx_handle *handle, int fd, bool writable)
{
    if (!writable || ftruncate(fd, 0) != 0)
        return recordFailure(handle, RSX_ERR_LOCK_CREATE, "createLockFile");
    char text[16];
    int length = ownerText(text, sizeof text);
    if (pwrite(fd, text, length, 0) <= 0)
        return recordFailure(handle, RSX_ERR_LOCK_WRITE, "createLockFile");
    return RSX_OK;
}

// Judges the existing lock file open as `fd`, under its flock, and replaces
// it when stale or empty. Sets `*placed` when this call wrote the file.
int judgeExisting(rsx_handle *handle, int fd, bool writable, int *placed, LockIdentity *taken)
{
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return recordFailure(handle, RSX_ERR_LOCK_READ, "createLockFile");
    int busy = flockWithin(fd, LOCK_EX);
    if (busy == EWOULDBLOCK) // another process keeps the lock busy
        return recordFailure(handle, RSX_ERR_LOCKED, "createLockFile");
    if (busy != 0)
        return recordFailure(handle, RSX_ERR_LOCK_READ, "createLockFile");
    if (!stillAtPath(fd, taken->path, &status))
        return LOOK_AGAIN;
    if (status.st_nlink != 1)
        return recordFailure(handle, RSX_ERR_LOCK_READ, "createLockFile");
    pid_t owner;
    int verdict = readVerdict(fd, &owner);
    if (verdict < 0)
        return recordFailure(handle, RSX_ERR_LOCK_READ, "createLockFile");
    noteIdentity(taken, status);
    if (verdict == LOCK_OURS) {
        handle->lock_held = 1;
        return RSX_OK;
    }
    if (verdict == LOCK_LIVE)
        return recordFailure(handle, RSX_ERR_LOCKED, "createLockFile");
    if (verdict == LOCK_STALE)
        reportFailure(handle, RSX_NOTE_STALE_LOCK, "createLockFile");
    int result = rewriteInPlace(handle, fd, writable);
    if (result == RSX_OK) {
        handle->lock_held = 1;
        *placed = 1;
    }
    return result;
}

// The lock steps of takeLockFile, with the process's mutex held.
int takeOneAtATime(rsx_handle *handle, int *placed, LockIdentity *taken)
{
    for (int attempt = 0; attempt < LOCK_ATTEMPTS; ++attempt) {
        bool writable = false;
        int fd = openExisting(taken->path, &writable);
        int result;
        if (fd >= 0) {
            result = judgeExisting(handle, fd, writable, placed, taken);
            close(fd); // also gives up the flock
        } else if (errno == ENOENT) {
            result = placeNewLock(handle, taken);
            if (result == RSX_OK) {
                handle->lock_held = 1;
                *placed = 1;
            }
        } else {
            return recordFailure(handle, RSX_ERR_LOCK_READ, "createLockFile");
        }
        if (result != LOOK_AGAIN)
            return result;
    }
    return recordFailure(handle, RSX_ERR_LOCKED, "createLockFile");
}

// Whether the file open as `fd` is still this process's lock: the file
// that was taken, still at the lock path with its one link, with content
// naming us. Call with the file's flock held.
bool stillOurs(int fd, const LockIdentity *taken)
{
    struct stat status;
    if (!stillAtPath(fd, taken->path, &status) || !S_ISREG(status.st_mode) || status.st_nlink != 1 ||
        status.st_dev != taken->device || status.st_ino != taken->inode)
        return false;
    pid_t owner;
    return readVerdict(fd, &owner) == LOCK_OURS;
}

} // namespace

LockVerdict judgeLockContent(const char *text, size_t length, pid_t *owner)
{
    *owner = parseOwner(text, length);
    if (length == 0)
        return LOCK_EMPTY;
    if (*owner == getpid())
        return LOCK_OURS;
    if (*owner > 0 && processAlive(*owner))
        return LOCK_LIVE;
    return LOCK_STALE;
}

void lockPathFor(const char *node, char *path)
{
    const char *slash = std::strrchr(node, '/');
    const char *base = slash != nullptr ? slash + 1 : node;
    char name[BASE_NAME_MAX + 1];
    std::snprintf(name, sizeof name, "%.*s", BASE_NAME_MAX, base);
    std::snprintf(path, LOCK_PATH_SIZE - 1, "%s/%s%s", LOCK_DIRECTORY, LOCK_PREFIX, name);
}

int buildLockName(rsx_handle *handle, const char *node, char *path)
{
    if (handle == nullptr) {
        reportFailure(nullptr, RSX_ERR_HANDLE, "buildLockName");
        return RSX_ERR_HANDLE;
    }
    handle->last_error = RSX_OK;
    if (path == nullptr || node == nullptr)
        return recordFailure(handle, RSX_ERR_NULL, "buildLockName");
    lockPathFor(node, path);
    return handle->last_error;
}

int takeLockFile(rsx_handle *handle, const char *node, int *placed, LockIdentity *taken)
{
    if (handle == nullptr) {
        reportFailure(nullptr, RSX_ERR_HANDLE, "createLockFile");
        return RSX_ERR_HANDLE;
    }
    *placed = 0;
    handle->last_error = RSX_OK;
    if (buildLockName(handle, node, taken->path) != RSX_OK)
        return handle->last_error;
    pthread_mutex_lock(&lockSteps);
    int result = takeOneAtATime(handle, placed, taken);
    pthread_mutex_unlock(&lockSteps);
    return result;
}

int createLockFile(rsx_handle *handle)
{
    if (handle == nullptr) {
        reportFailure(nullptr, RSX_ERR_HANDLE, "createLockFile");
        return RSX_ERR_HANDLE;
    }
    char node[DEVICE_NODE_SIZE];
    resolveDeviceNode(handle->device_path, node); // device_path always fits
    int placed;
    LockIdentity taken;
    return takeLockFile(handle, node, &placed, &taken);
}

int deleteLockFile(rsx_handle *handle, const LockIdentity *taken)
{
    if (handle == nullptr) {
        reportFailure(nullptr, RSX_ERR_HANDLE, "deleteLockFile");
        return RSX_ERR_HANDLE;
    }
    handle->last_error = RSX_OK;
    pthread_mutex_lock(&lockSteps);
    int fd = open(taken->path, O_RDONLY | EXISTING_FLAGS);
    bool removed = fd >= 0 && flockWithin(fd, LOCK_EX) == 0 && stillOurs(fd, taken) &&
                   unlink(taken->path) == 0;
    if (fd >= 0)
        close(fd); // also gives up the flock
    pthread_mutex_unlock(&lockSteps);
    if (!removed)
        return recordFailure(handle, RSX_ERR_LOCK_REMOVE, "deleteLockFile");
    handle->lock_held = 0;
    return RSX_OK;
}

int peekLockFile(const char *device, pid_t *owner)
{
    *owner = 0;
    char path[LOCK_PATH_SIZE];
    lockPathFor(device, path);
    int fd = open(path, O_RDONLY | EXISTING_FLAGS);
    if (fd < 0)
        return errno == ENOENT ? RSX_LOCK_FREE : RSX_LOCK_UNREADABLE;
    struct stat status;
    int verdict = -1;
    pid_t named = 0;
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && flockWithin(fd, LOCK_SH) == 0 &&
        fstat(fd, &status) == 0 && status.st_nlink <= 1)
        verdict = readVerdict(fd, &named);
    close(fd); // also gives up the flock
    switch (verdict) {
    case LOCK_OURS:
        *owner = named;
        return RSX_LOCK_OWN;
    case LOCK_LIVE:
        *owner = named;
        return RSX_LOCK_LOCKED;
    case LOCK_EMPTY:
    case LOCK_STALE:
        return RSX_LOCK_FREE;
    default:
        return RSX_LOCK_UNREADABLE;
    }
}
