// Lock files in /var/lock that guard a port between processes.
#ifndef RSXLIB_LOCK_FILE_H
#define RSXLIB_LOCK_FILE_H

#include "rsxlib.h"

// Size of the buffer that buildLockName fills.
constexpr int LOCK_PATH_SIZE = 256;

// Writes "/var/lock/LCK..<base name of device_path>" into `path`
// (LOCK_PATH_SIZE bytes). Returns an error code.
int buildLockName(rsx_handle *handle, char *path);

// Takes the lock for the handle's device. Returns 0, RSX_ERR_LOCK_CREATE,
// RSX_ERR_LOCK_READ, RSX_ERR_LOCK_WRITE, RSX_ERR_LOCKED or a code of
// buildLockName.
int createLockFile(rsx_handle *handle);

// As createLockFile; `*placed` tells whether this call wrote the lock file
// (1) or found it already naming this process (0).
int takeLockFile(rsx_handle *handle, int *placed);

// Removes the lock file. Returns 0, RSX_ERR_LOCK_REMOVE or a code of
// buildLockName.
int deleteLockFile(rsx_handle *handle);

#endif
