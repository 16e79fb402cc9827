// Port lock files: /var/lock/LCK..<base name of the device node>, holding
// the owner's process id as "%10d\n". The name comes from the node that the
// device path resolves to, links followed, so that every name of a port
// (/dev/serial/by-id/..., /dev/ttyUSB0) takes the one lock; the node whose
// name the lock carries is the node that is opened (device_node.cpp).
//
// Nothing found at the lock path is ever written into or truncated: every
// lock we take is a new file of our own, complete before it gets the lock
// path, which it takes only where no file is (new_lock_file.cpp). Of
// processes racing for a free port exactly one wins, no reader ever sees a
// lock being made as empty, and a lock never has a second name of ours.
//
// An existing lock file is judged while this process holds an advisory
// lock (flock) on it, and only while the lock path still names the file we
// hold; if it was removed or replaced meanwhile, the lock is looked at
// afresh. A stale or empty lock is replaced: its name is removed, still
// under its flock, and a new file takes the lock path as for an absent
// lock, with the old one's permissions. The old file keeps its content, so
// a second name that it has or gets, however and whenever, is never
// written through. Of processes racing to replace the same stale lock, the
// first replaces it and the others, waiting for the flock, find that the
// lock path no longer names the file they hold, look again and find a live
// owner; one that finds the lock path empty meanwhile races for it as for
// a free port.
//
// A holder killed at any moment leaves at most a complete lock that names
// it, which is stale, and (where new files need a private name) a private
// file, which the next take of that port's lock removes once its process
// has ended.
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
// Threads of one process take and remove locks one at a time, and a fork
// waits for the steps under way (lock_steps.cpp).
//
// No lock file is ever opened through a symbolic link, and anything but a
// regular file at the lock path is refused. A lock file with a second link
// is refused and never removed: it is also the name of another file, which
// is not ours to judge (private files of ended processes, which a kill can
// leave as a second link of a lock, are removed first).
#include "lock/lock_file.h"

#include "handle/report.h"
#include "lock/device_node.h"
#include "lock/lock_steps.h"
#include "lock/new_lock_file.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr int CONTENT_MAX = 64;
constexpr mode_t LOCK_MODE = 0660;
// A replacing lock keeps the stale one's permissions, but we must be able
// to read and remove our own lock.
constexpr mode_t OWNER_READ_WRITE = 0600;
// A lock that keeps appearing or changing between our look and our action
// is looked at this often before the port counts as locked.
constexpr int LOCK_ATTEMPTS = 3;
// Inner result of the steps below: look at the lock path again.
constexpr int LOOK_AGAIN = -1;

// The pause between two tries for a busy flock.
constexpr long FLOCK_PAUSE_NS = 1000000;

// How an existing file is opened, always only for reading: never through a
// link, never waiting (a FIFO at the lock path), never becoming a
// controlling terminal.
constexpr int EXISTING_FLAGS = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// Whole milliseconds from `start` to now, rounded down. The difference is
// taken in nanoseconds first: dividing the nanosecond part alone would
// round a negative part towards zero and count 99.5 ms as 100.
long long millisecondsSince(const timespec &start)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return ((now.tv_sec - start.tv_sec) * 1000000000LL + (now.tv_nsec - start.tv_nsec)) / 1000000;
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

// Gives the lock path to the new file `made`, where no file is; sets
// `*placed` and the handle's lock_held when it did.
int placeLock(rsx_handle *handle, NewLockFile *made, int *placed, LockIdentity *taken)
{
    taken->device = made->device;
    taken->inode = made->inode;
    int error = placeNewLockFile(made, taken->path);
    if (error == EEXIST) // a lock appeared meanwhile
        return LOOK_AGAIN;
    if (error != 0)
        return recordFailure(handle, RSX_ERR_LOCK_CREATE, "createLockFile");
    handle->lock_held = 1;
    *placed = 1;
    return RSX_OK;
}

// Takes the free lock path with a new lock file.
int takeFreeLock(rsx_handle *handle, int *placed, LockIdentity *taken)
{
    NewLockFile made;
    int result = makeNewLockFile(taken->path, LOCK_MODE, &made);
    if (result != RSX_OK)
        return recordFailure(handle, result, "createLockFile");
    return placeLock(handle, &made, placed, taken);
}

// Replaces the stale or empty lock file open as `fd`, whose status is
// `stale`, by a new lock file with its permissions. Call with the file's
// flock held and the lock path naming it; the file itself is not touched.
int replaceStaleLock(rsx_handle *handle, const struct stat &stale, int *placed, LockIdentity *taken)
{
    NewLockFile made;
    int result = makeNewLockFile(taken->path, (stale.st_mode & 0777) | OWNER_READ_WRITE, &made);
    if (result != RSX_OK)
        return recordFailure(handle, result, "createLockFile");
    if (unlink(taken->path) != 0 && errno != ENOENT) {
        discardNewLockFile(&made);
        return recordFailure(handle, RSX_ERR_LOCK_CREATE, "createLockFile");
    }
    return placeLock(handle, &made, placed, taken);
}

// Whether the lock path still names the file open as `fd`; `*held` gets
// the file's status, taken after the lock path's.
bool stillAtPath(int fd, const char *path, struct stat *held)
{
    struct stat named;
    return lstat(path, &named) == 0 && fstat(fd, held) == 0 && held->st_dev == named.st_dev &&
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

// Judges the existing lock file open as `fd`, under its flock, and replaces
// it when stale or empty. Sets `*placed` when this call made the lock.
int judgeExisting(rsx_handle *handle, int fd, int *placed, LockIdentity *taken)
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
    if (verdict == LOCK_OURS) {
        taken->device = status.st_dev;
        taken->inode = status.st_ino;
        handle->lock_held = 1;
        return RSX_OK;
    }
    if (verdict == LOCK_LIVE)
        return recordFailure(handle, RSX_ERR_LOCKED, "createLockFile");
    if (verdict == LOCK_STALE)
        reportFailure(handle, RSX_NOTE_STALE_LOCK, "createLockFile");
    return replaceStaleLock(handle, status, placed, taken);
}

// The lock steps of takeLockFile, one thread of the process at a time.
int takeOneAtATime(rsx_handle *handle, int *placed, LockIdentity *taken)
{
    removeStalePrivateFiles(taken->path);
    for (int attempt = 0; attempt < LOCK_ATTEMPTS; ++attempt) {
        int fd = open(taken->path, O_RDONLY | EXISTING_FLAGS);
        int result;
        if (fd >= 0) {
            result = judgeExisting(handle, fd, placed, taken);
            close(fd); // also gives up the flock
        } else if (errno == ENOENT) {
            result = takeFreeLock(handle, placed, taken);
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
    beginLockSteps();
    int result = takeOneAtATime(handle, placed, taken);
    endLockSteps();
    return result;
}

int createLockFile(rsx_handle *handle)
{
    if (handle == nullptr) {
        reportFailure(nullptr, RSX_ERR_HANDLE, "createLockFile");
        return RSX_ERR_HANDLE;
    }
    DeviceNode node;
    bool found = resolveDeviceNode(handle->device_path, &node);
    releaseDeviceNode(&node);
    int placed;
    LockIdentity taken;
    return takeLockFile(handle, found ? node.name : handle->device_path, &placed, &taken);
}

int deleteLockFile(rsx_handle *handle, const LockIdentity *taken)
{
    if (handle == nullptr) {
        reportFailure(nullptr, RSX_ERR_HANDLE, "deleteLockFile");
        return RSX_ERR_HANDLE;
    }
    handle->last_error = RSX_OK;
    beginLockSteps();
    int fd = open(taken->path, O_RDONLY | EXISTING_FLAGS);
    bool removed = fd >= 0 && flockWithin(fd, LOCK_EX) == 0 && stillOurs(fd, taken) &&
                   unlink(taken->path) == 0;
    if (fd >= 0)
        close(fd); // also gives up the flock
    endLockSteps();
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
