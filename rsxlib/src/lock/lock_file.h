// The lock: files in /var/lock that guard a port between processes.
//
// This part owns everything about a port's lock file: the name it has
// (LCK.. and the base name of the device node the port's path leads to,
// lock_name.cpp, with the node itself found in device_node.cpp), what its
// content says (lock_content.cpp), the steps that make a new lock complete
// before it takes its name (new_lock_file.cpp), taking, removing and
// looking at a lock under the flock (lock_file.cpp), and keeping these
// steps one at a time among threads and across fork (lock_steps.cpp). The
// local open and close take and remove locks here, the port list looks at
// them; this part calls neither.
#ifndef RSXLIB_LOCK_FILE_H
#define RSXLIB_LOCK_FILE_H

#include "lock/lock_content.h"
#include "lock/lock_name.h"
#include "rsxlib.h"

#include <sys/types.h>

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
