// Port lock files: /var/lock/LCK..<device base name>, holding the owner's
// process id as "%10d\n".
//
// A lock file only ever appears at its path with its content in place: the
// content is written into a private file beside it first, which is then
// linked to the lock path (fails if a lock appeared meanwhile) or renamed
// over a stale lock. So two processes racing for an absent lock cannot both
// win, and a reader never mistakes a lock being made for an empty one. No
// lock file is ever opened through a symbolic link.
#include "lock_file.h"

#include "report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char *LOCK_DIRECTORY = "/var/lock";
constexpr const char *LOCK_PREFIX = "LCK..";
constexpr int BASE_NAME_MAX = 31;
constexpr int CONTENT_MAX = 64;
constexpr mode_t LOCK_MODE = 0660;
// A lock that keeps appearing between our look and our link is judged
// afresh this often before the port counts as locked.
constexpr int LOCK_ATTEMPTS = 3;
// takeLockFile's inner result: a lock appeared while we made ours.
constexpr int LOCK_APPEARED = -1;

enum class Found { absent, unreadable, empty, owner, garbage };

struct LockContent {
    Found found;
    pid_t owner;
    mode_t mode;
};

int fail(rsx_handle *handle, int code, const char *operation)
{
    handle->last_error = code;
    reportFailure(handle, code, operation);
    return code;
}

// The owner's process id: leading blanks, decimal digits, then nothing but
// white space. Anything else, and 0, gives 0.
pid_t parseOwner(const char *text, ssize_t length)
{
    ssize_t at = 0;
    while (at < length && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    if (at == length || text[at] < '0' || text[at] > '9')
        return 0;
    long value = 0;
    while (at < length && text[at] >= '0' && text[at] <= '9') {
        value = value * 10 + (text[at] - '0');
        if (value > 0x7fffffffL)
            return 0;
        ++at;
    }
    for (; at < length; ++at) {
        if (text[at] != ' ' && text[at] != '\t' && text[at] != '\n' && text[at] != '\r')
            return 0;
    }
    return static_cast<pid_t>(value);
}

LockContent readLockFile(const char *path)
{
    int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return {errno == ENOENT ? Found::absent : Found::unreadable, 0, 0};
    char text[CONTENT_MAX];
    ssize_t length = read(fd, text, sizeof text);
    struct stat status;
    mode_t mode = fstat(fd, &status) == 0 ? (status.st_mode & 07777) : LOCK_MODE;
    close(fd);
    if (length < 0)
        return {Found::unreadable, 0, mode};
    if (length == 0)
        return {Found::empty, 0, mode};
    pid_t owner = parseOwner(text, length);
    return {owner > 0 ? Found::owner : Found::garbage, owner, mode};
}

// A process that exists counts as alive, also when we may not signal it.
bool processAlive(pid_t pid)
{
    return kill(pid, 0) == 0 || errno == EPERM;
}

// Writes this process's id as the whole content of an open lock file.
bool writeOwner(int fd)
{
    char text[16];
    int length = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(getpid()));
    return write(fd, text, length) > 0;
}

void buildTempName(const char *lockPath, char *temp)
{
    const char *base = lockPath + std::strlen(LOCK_DIRECTORY) + 1 + std::strlen(LOCK_PREFIX);
    std::snprintf(temp, LOCK_PATH_SIZE, "%s/LTMP.%d.%.31s", LOCK_DIRECTORY,
                  static_cast<int>(getpid()), base);
}

// Makes the private file `temp` with the lock content and permissions
// `mode`, whatever the file-creation mask. Returns 0, RSX_ERR_LOCK_CREATE
// or RSX_ERR_LOCK_WRITE; leaves no file behind on failure.
int writeTempFile(const char *temp, mode_t mode)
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
    fchmod(fd, mode);
    bool written = writeOwner(fd);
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
    int result = writeTempFile(temp, LOCK_MODE);
    if (result != RSX_OK)
        return fail(handle, result, "createLockFile");
    int linked = link(temp, path);
    int linkError = errno;
    unlink(temp);
    if (linked == 0)
        return RSX_OK;
    if (linkError == EEXIST)
        return LOCK_APPEARED;
    return fail(handle, RSX_ERR_LOCK_CREATE, "createLockFile");
}

// Where the lock directory lets only a file's owner replace it, rewrite
// the stale file in place instead.
int rewriteLock(rsx_handle *handle, const char *path)
{
    int fd = open(path, O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return fail(handle, RSX_ERR_LOCK_CREATE, "createLockFile");
    bool written = writeOwner(fd);
    close(fd);
    if (!written)
        return fail(handle, RSX_ERR_LOCK_WRITE, "createLockFile");
    return RSX_OK;
}

// An empty or stale lock file: put ours in its place with its permissions.
int replaceLock(rsx_handle *handle, const char *path, mode_t mode)
{
    char temp[LOCK_PATH_SIZE];
    buildTempName(path, temp);
    int result = writeTempFile(temp, mode);
    if (result != RSX_OK)
        return fail(handle, result, "createLockFile");
    if (rename(temp, path) == 0)
        return RSX_OK;
    int renameError = errno;
    unlink(temp);
    if (renameError == EPERM || renameError == EACCES)
        return rewriteLock(handle, path);
    return fail(handle, RSX_ERR_LOCK_CREATE, "createLockFile");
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
        return fail(handle, RSX_ERR_NULL, "buildLockName");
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
        LockContent lock = readLockFile(path);
        int result;
        switch (lock.found) {
        case Found::absent:
            result = placeNewLock(handle, path);
            if (result == LOCK_APPEARED)
                continue;
            break;
        case Found::unreadable:
            return fail(handle, RSX_ERR_LOCK_READ, "createLockFile");
        case Found::empty:
            result = replaceLock(handle, path, lock.mode);
            break;
        case Found::owner:
            if (lock.owner == getpid()) {
                handle->lock_held = 1;
                return RSX_OK;
            }
            if (processAlive(lock.owner))
                return fail(handle, RSX_ERR_LOCKED, "createLockFile");
            [[fallthrough]];
        case Found::garbage:
        default:
            reportFailure(handle, RSX_NOTE_STALE_LOCK, "createLockFile");
            result = replaceLock(handle, path, lock.mode);
            break;
        }
        if (result == RSX_OK) {
            handle->lock_held = 1;
            *placed = 1;
        }
        return result;
    }
    return fail(handle, RSX_ERR_LOCKED, "createLockFile");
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
        return fail(handle, RSX_ERR_LOCK_REMOVE, "deleteLockFile");
    handle->lock_held = 0;
    return RSX_OK;
}
