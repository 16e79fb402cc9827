// Lock files in /var/lock that guard a port between processes.
#ifndef RSXLIB_LOCK_FILE_H
#define RSXLIB_LOCK_FILE_H

#include "rsxlib.h"

#include <sys/types.h>

// Size of the buffer that buildLockName fills.
constexpr int LOCK_PATH_SIZE = 256;

// What a lock file's name starts with, before the device's base name.
constexpr const char *LOCK_PREFIX = "LCK..";

// Which file a handle's lock is, kept from taking the lock to removing it:
// a close removes only the file that its open took or found, at the path
// named after the device node the open resolved.
struct LockIdentity {
    char path[LOCK_PATH_SIZE];
    dev_t device;
    ino_t inode;
};

// How long a lock step waits for the flock of another process that is
// busy with the same lock file: taking, removing and looking at a lock all
// give up after this many milliseconds.
constexpr int LOCK_WAIT_MS = 100;

// What the content of an existing lock file says. The one judgement of
// lock content in the library: taking a lock, removing it and the port
// list's look at it all go through judgeLockContent.
enum LockVerdict {
    LOCK_EMPTY, // no content at all: free, replaced without a note
    LOCK_OURS,  // names this process
    LOCK_LIVE,  // names another process that is alive
    LOCK_STALE, // names an ended process, or no process id: replaced
};

// Judges `length` bytes of lock content (any length, any bytes). The owner
// is the leading decimal number, after blanks; `*owner` gets it, or 0 when
// the content names no positive process id.
LockVerdict judgeLockContent(const char *text, size_t length, pid_t *owner);

// Whether process `pid` exists; one we may not signal counts as alive.
bool processAlive(pid_t pid);

// Writes "/var/lock/LCK..<base name of node>" into `path`
// (LOCK_PATH_SIZE bytes): the base name is what follows the last "/",
// cut to 31 characters.
void lockPathFor(const char *node, char *path);

// Writes the lock path of `node`, the device node that the handle's device
// path resolves to (resolveDeviceNode), into `path` (LOCK_PATH_SIZE bytes).
// Returns an error code.
int buildLockName(rsx_handle *handle, const char *node, char *path);

// Takes the lock for the handle's device_path, resolved to its device
// node (a path that resolves to none, as it stands: this call opens
// nothing). Returns 0, RSX_ERR_LOCK_CREATE, RSX_ERR_LOCK_READ,
// RSX_ERR_LOCK_WRITE, RSX_ERR_LOCKED or a code of buildLockName.
int createLockFile(rsx_handle *handle);

// As createLockFile, for the device node `node`; `*placed` tells whether
// this call wrote the lock file (1) or found it already naming this
// process (0), and `*taken` which file the lock is.
int takeLockFile(rsx_handle *handle, const char *node, int *placed, LockIdentity *taken);

// Removes the lock file, but only while it is still this process's lock:
// the file `taken` names, at its path, with one link and content naming
// this process. Returns 0 or RSX_ERR_LOCK_REMOVE (also when the file is
// gone, is no longer ours, has another link, or another process keeps it
// under its flock for longer than LOCK_WAIT_MS; it is then left alone).
int deleteLockFile(rsx_handle *handle, const LockIdentity *taken);

// Looks at the lock file of `device` (a device path; its base name names
// the lock) without taking or changing it, under a shared flock: returns
// RSX_LOCK_FREE (no file, an empty or a stale one), RSX_LOCK_LOCKED
// (another live process), RSX_LOCK_OWN (this process) or
// RSX_LOCK_UNREADABLE (not a regular file with one link, cannot be read,
// or kept under another's flock for longer than LOCK_WAIT_MS). `*owner`
// gets the owner's id for LOCKED and OWN, else 0.
int peekLockFile(const char *device, pid_t *owner);

#endif
