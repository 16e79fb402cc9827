// A new lock never has two names, and never appears without its content.
// It is made as a file without a name (open(2) with O_TMPFILE in the lock
// folder), written in full, and then given the lock path with linkat(2)
// through /proc/self/fd/<n>, which fails if a file is at the lock path
// already: of processes racing for a free port exactly one wins. A process
// killed at any moment leaves either nothing (the file without a name goes
// with its last descriptor) or a complete lock with one link that names
// it, which the next open finds stale and replaces.
//
// Where the file system cannot make a file without a name (O_TMPFILE came
// with Linux 3.11 and not every file system has it), or /proc is missing,
// the file is made under a private name of its own (mkostemps:
// LTMP.<pid>.<random>.<base name>), linked to the lock path and its
// private name removed again. It is kept under our flock until its
// private name is gone, so that whoever takes the flock after us finds
// the lock with its one link. A process killed between these steps
// leaves its private file, and possibly a lock with two links; private
// files whose process has ended are removed by the next take of that
// port's lock, which leaves such a lock with its one link, stale.
#include "lock/new_lock_file.h"

#include "lock/device_node.h"
#include "lock/lock_content.h"
#include "rsxlib.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char *PRIVATE_PREFIX = "LTMP.";
// The random part of a private name, as mkostemps makes it.
constexpr size_t RANDOM_LENGTH = 6;

// The folder of `lockPath`, into `folder` (LOCK_PATH_SIZE bytes).
void folderOf(const char *lockPath, char *folder)
{
    std::snprintf(folder, LOCK_PATH_SIZE, "%.*s", static_cast<int>(std::strrchr(lockPath, '/') - lockPath),
                  lockPath);
}

// The base name that the lock path carries after its "LCK..".
const char *baseOf(const char *lockPath)
{
    return std::strrchr(lockPath, '/') + 1 + std::strlen(LOCK_PREFIX);
}

// A file without a name in `folder`, reachable through /proc for linkat;
// -1 where either is missing.
int makeUnnamed(const char *folder, mode_t mode)
{
    int fd = open(folder, O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd < 0)
        return -1;
    char link[DESCRIPTOR_NAME_SIZE];
    descriptorName(fd, link);
    if (access(link, F_OK) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A file under a private name beside `lockPath`, written into `name`
// (LOCK_PATH_SIZE bytes), under our flock; -1 when it cannot be made.
int makePrivate(const char *lockPath, char *name)
{
    char folder[LOCK_PATH_SIZE];
    folderOf(lockPath, folder);
    const char *base = baseOf(lockPath);
    int length = std::snprintf(name, LOCK_PATH_SIZE, "%s/%s%d.XXXXXX.%s", folder, PRIVATE_PREFIX,
                               static_cast<int>(getpid()), base);
    int fd = length < LOCK_PATH_SIZE ? mkostemps(name, static_cast<int>(std::strlen(base)) + 1, O_CLOEXEC) : -1;
    if (fd < 0) {
        name[0] = '\0';
        return -1;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        unlink(name);
        name[0] = '\0';
        return -1;
    }
    return fd;
}

// The process that made the private file `entry` for the lock of `base`:
// "LTMP.<pid>.<six characters>.<base>"; 0 when `entry` is no such name.
pid_t privateFileOwner(const char *entry, const char *base)
{
    size_t prefix = std::strlen(PRIVATE_PREFIX);
    if (std::strncmp(entry, PRIVATE_PREFIX, prefix) != 0)
        return 0;
    char *end = nullptr;
    long owner = std::strtol(entry + prefix, &end, 10);
    if (end == entry + prefix || *end != '.' || owner <= 0 || owner > 0x7fffffff ||
        std::strlen(end + 1) <= RANDOM_LENGTH + 1 || end[1 + RANDOM_LENGTH] != '.' ||
        std::strcmp(end + 2 + RANDOM_LENGTH, base) != 0)
        return 0;
    return static_cast<pid_t>(owner);
}

// Gives the file just made in `made` (or not made: fd -1) its permissions
// and content.
int fillNewLockFile(NewLockFile *made, mode_t mode)
{
    if (made->fd < 0)
        return RSX_ERR_LOCK_CREATE;
    struct stat status;
    if (fchmod(made->fd, mode) != 0 || fstat(made->fd, &status) != 0) {
        discardNewLockFile(made);
        return RSX_ERR_LOCK_CREATE;
    }
    char text[16];
    int length = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(getpid()));
    if (write(made->fd, text, length) <= 0) {
        discardNewLockFile(made);
        return RSX_ERR_LOCK_WRITE;
    }
    made->device = status.st_dev;
    made->inode = status.st_ino;
    return RSX_OK;
}

} // namespace

int makeNewLockFile(const char *lockPath, mode_t mode, NewLockFile *made)
{
    made->privateName[0] = '\0';
    char folder[LOCK_PATH_SIZE];
    folderOf(lockPath, folder);
    made->fd = makeUnnamed(folder, mode);
    if (made->fd < 0)
        made->fd = makePrivate(lockPath, made->privateName);
    return fillNewLockFile(made, mode);
}

int makePrivateLockFile(const char *lockPath, mode_t mode, NewLockFile *made)
{
    made->fd = makePrivate(lockPath, made->privateName);
    return fillNewLockFile(made, mode);
}

int placeNewLockFile(NewLockFile *made, const char *lockPath)
{
    int error = 0;
    if (made->privateName[0] == '\0') {
        char link[DESCRIPTOR_NAME_SIZE];
        descriptorName(made->fd, link);
        if (linkat(AT_FDCWD, link, AT_FDCWD, lockPath, AT_SYMLINK_FOLLOW) != 0)
            error = errno;
    } else {
        if (link(made->privateName, lockPath) != 0)
            error = errno;
        bool single = unlink(made->privateName) == 0;
        made->privateName[0] = '\0';
        if (error == 0 && !single) {
            unlink(lockPath); // a lock with two names could not be removed
            error = EMLINK;
        }
    }
    discardNewLockFile(made);
    return error;
}

void discardNewLockFile(NewLockFile *made)
{
    if (made->privateName[0] != '\0')
        unlink(made->privateName);
    made->privateName[0] = '\0';
    if (made->fd >= 0)
        close(made->fd); // also gives up the flock
    made->fd = -1;
}

void removeStalePrivateFiles(const char *lockPath)
{
    char folder[LOCK_PATH_SIZE];
    folderOf(lockPath, folder);
    const char *base = baseOf(lockPath);
    DIR *entries = opendir(folder);
    if (entries == nullptr)
        return;
    while (const dirent *entry = readdir(entries)) {
        pid_t owner = privateFileOwner(entry->d_name, base);
        if (owner > 0 && owner != getpid() && !processAlive(owner))
            unlinkat(dirfd(entries), entry->d_name, 0);
    }
    closedir(entries);
}
