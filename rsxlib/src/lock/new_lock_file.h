// A new lock file: made complete with this process's content, then given
// the lock path, which it takes only where no file is.
#ifndef RSXLIB_NEW_LOCK_FILE_H
#define RSXLIB_NEW_LOCK_FILE_H

#include "lock/lock_name.h"

#include <sys/types.h>

// A lock file made but not yet at its lock path.
struct NewLockFile {
    int fd;                           // the file, open; -1 once given up
    char privateName[LOCK_PATH_SIZE]; // its private name, or "" for a file without a name
    dev_t device;
    ino_t inode;
};

// Makes a file beside `lockPath` holding this process's id as "%10d\n",
// with permissions `mode` whatever the file-creation mask: a file without
// a name (O_TMPFILE) where the file system and /proc allow, else one under
// the private name LTMP.<pid>.<six random characters>.<base name of the
// lock>, kept under this process's flock. Returns 0, RSX_ERR_LOCK_CREATE
// or RSX_ERR_LOCK_WRITE; on failure nothing is left behind.
int makeNewLockFile(const char *lockPath, mode_t mode, NewLockFile *made);

// As makeNewLockFile, always under a private name: the way taken where a
// file without a name cannot be made.
int makePrivateLockFile(const char *lockPath, mode_t mode, NewLockFile *made);

// Gives the file `made` the name `lockPath`, unless a file is there
// already, and gives `made` up (closed, private name removed). Returns 0
// when the lock path is now the file's one name, EEXIST when a file was
// there, or the error of the failed step.
int placeNewLockFile(NewLockFile *made, const char *lockPath);

// Gives up a file that makeNewLockFile made, without placing it.
void discardNewLockFile(NewLockFile *made);

// Removes the private files beside `lockPath` that ended processes left
// there (killed between making and placing their lock).
void removeStalePrivateFiles(const char *lockPath);

#endif
