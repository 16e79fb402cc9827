// Who holds a port: the live process that its lock file names, and that
// process's command name, so that a refused open can say by whom.
#ifndef RSXLIB_TOOLS_LOCK_HOLDER_H
#define RSXLIB_TOOLS_LOCK_HOLDER_H

#include <cstddef>
#include <sys/types.h>

constexpr size_t COMMAND_NAME_SIZE = 32;

struct lock_holder {
    pid_t pid;
    char command[COMMAND_NAME_SIZE]; // "" when it cannot be read
};

// Reads the lock file of the device node that `path` leads to
// (/var/lock/LCK..<node's base name>, the file rsxOpenPort() takes). True
// when it names a live process other than this one; its command name is
// read from /proc/<pid>/comm.
bool findLockHolder(const char *path, lock_holder &holder);

#endif
