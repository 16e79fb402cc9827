// Port lock files: /var/lock/LCK..<device base name>, holding the owner's
// process id as "%10d\n".
//
// An absent lock is made in a private file beside the lock path, written in
// full and then linked to the lock path, which fails if a lock appeared
// meanwhile: of processes racing for a free port exactly one wins, and no
// reader ever sees a lock being made as empty.
//
// An existing lock file is judged and, when stale or empty, rewritten in
// place while this process holds an advisory lock (flock) on it: of
// processes racing to replace the same stale lock, the first rewrites it and
// the others, waiting for the flock, then find a live owner. The rewritten
// file keeps its inode and permissions. Before judging, the lock path must
// still name the file we hold; if it was removed or replaced meanwhile, the
// lock is looked at afresh.
//
// No lock file is ever opened through a symbolic link, and anything but a
// regular file at the lock path is refused.
#include "lock_file.h"

#include "report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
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

// How an existing file is opened: never through a link, never waiting (a
// FIFO at the lock path), never becoming a controlling terminal.
constexpr int EXISTING_FLAGS = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// The owner's process id: the leading decimal number, after blanks; what
// follows the number does not matter. Anything that is not a positive
// process id gives 0.
pid_t parseOwner(const char *text, ssize_t length)
{
    ssize_t at = 0;
    while (at < length && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    if (at == length || text[at] < '0' || text[at] > '9')
        return 0;
    long value = 0;
    for (; at < length && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 + (text[at] - '0');
        if (value > 0x7fffffffL)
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

void buildTempName(const char *lockPath, char *temp)
{
    const char *base = lockPath + std::strlen(LOCK_DIRECTORY) + 1 + std::strlen(LOCK_PREFIX);
    std::snprintf(temp, LOCK_PATH_SIZE, "%s/LTMP.%d.%.31s", LOCK_DIRECTORY,
                  static_cast<int>(getpid()), base);
}

// Makes the private file `temp` with the lock content and permissions 0660,
// whatever the file-creation mask. Returns 0, RSX_ERR_LOCK_CREATE or
// RSX_ERR_LOCK_WRITE; leaves no file behind on failure.
int writeTempFile(const char *temp)
{
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = open(temp, flags, LOCK_MODE);
    if (fd < 0 && errno == EEXIST) {
        // Left over by an earlier process with our id.
        unlink(temp);
        fd = open(temp, flags, LOCK_MODE);
    }
    if (fd < 0)
        return RSX_ERR_LOCK_CREATE;
    fchmod(fd, LOCK_MODE);
    char text[16];
    int length = ownerText(text, sizeof text);
    bool written = write(fd, text, length) > 0;
    close(fd);
    if (!written) {
        unlink(temp);
        return RSX_ERR_LOCK_WRITE;
    }
    return RSX_OK;
}

// The lock path is free: link our file there, exclusively.
int placeNewLock(rsx_handle *handle, const char *path)
{
    char temp[LOCK_PATH_SIZE];
    buildTempName(path, temp);
    int result = writeTempFile(temp);
    if (result != RSX_OK)
        return recordFailure(handle, result, "createLockFile");
    int linked = link(temp, path);
    int linkError = errno;
    unlink(temp);
    if (linked == 0)
        return RSX_OK;
    if (linkError == EEXIST)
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

// Whether the lock path still names the file open as `fd`.
bool stillAtPath(int fd, const char *path)
{
    struct stat held, named;
    return fstat(fd, &held) == 0 && lstat(path, &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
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
int judgeExisting(rsx_handle *handle, const char *path, int fd, bool writable, int *placed)
{
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return recordFailure(handle, RSX_ERR_LOCK_READ, "createLockFile");
    if (flock(fd, LOCK_EX) != 0)
        return recordFailure(handle, RSX_ERR_LOCK_READ, "createLockFile");
    if (!stillAtPath(fd, path))
        return LOOK_AGAIN;
    char text[CONTENT_MAX];
    ssize_t length = pread(fd, text, sizeof text, 0);
    if (length < 0)
        return recordFailure(handle, RSX_ERR_LOCK_READ, "createLockFile");
    if (length > 0) {
        pid_t owner = parseOwner(text, length);
        if (owner == getpid()) {
            handle->lock_held = 1;
            return RSX_OK;
        }
        if (owner > 0 && processAlive(owner))
            return recordFailure(handle, RSX_ERR_LOCKED, "createLockFile");
        reportFailure(handle, RSX_NOTE_STALE_LOCK, "createLockFile");
    }
    int result = rewriteInPlace(handle, fd, writable);
    if (result == RSX_OK) {
        handle->lock_held = 1;
        *placed = 1;
    }
    return result;
}

} // namespace

int buildLockName(rsx_handle *handle, char *path)
{
    if (handle == nullptr) {
        reportFailure(nullptr, RSX_ERR_HANDLE, "buildLockName");
        return RSX_ERR_HANDLE;
    }
    handle->last_error = RSX_OK;
    if (path == nullptr)
        return recordFailure(handle, RSX_ERR_NULL, "buildLockName");
    const char *slash = std::strrchr(handle->device_path, '/');
    const char *base = slash != nullptr ? slash + 1 : handle->device_path;
    char name[BASE_NAME_MAX + 1];
    std::snprintf(name, sizeof name, "%.*s", BASE_NAME_MAX, base);
    std::snprintf(path, LOCK_PATH_SIZE - 1, "%s/%s%s", LOCK_DIRECTORY, LOCK_PREFIX, name);
    return handle->last_error;
}

int takeLockFile(rsx_handle *handle, int *placed)
{
    if (handle == nullptr) {
        reportFailure(nullptr, RSX_ERR_HANDLE, "createLockFile");
        return RSX_ERR_HANDLE;
    }
    *placed = 0;
    handle->last_error = RSX_OK;
    char path[LOCK_PATH_SIZE];
    if (buildLockName(handle, path) != RSX_OK)
        return handle->last_error;

    for (int attempt = 0; attempt < LOCK_ATTEMPTS; ++attempt) {
        bool writable = false;
        int fd = openExisting(path, &writable);
        int result;
        if (fd >= 0) {
            result = judgeExisting(handle, path, fd, writable, placed);
            close(fd); // also gives up the flock
        } else if (errno == ENOENT) {
            result = placeNewLock(handle, path);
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

int createLockFile(rsx_handle *handle)
{
    int placed;
    return takeLockFile(handle, &placed);
}

int deleteLockFile(rsx_handle *handle)
{
    char path[LOCK_PATH_SIZE];
    int result = buildLockName(handle, path);
    if (result != RSX_OK)
        return result;
    if (unlink(path) != 0)
        return recordFailure(handle, RSX_ERR_LOCK_REMOVE, "deleteLockFile");
    handle->lock_held = 0;
    return RSX_OK;
}
