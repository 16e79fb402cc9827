// The name of a port's lock file: /var/lock/LCK..<base name of the
// device node>.
#ifndef RSXLIB_LOCK_NAME_H
#define RSXLIB_LOCK_NAME_H

// Size of a lock path, with its terminating zero.
constexpr int LOCK_PATH_SIZE = 256;

// What a lock file's name starts with, before the device's base name.
constexpr const char *LOCK_PREFIX = "LCK..";

// Writes "/var/lock/LCK..<base name of node>" into `path`
// (LOCK_PATH_SIZE bytes): the base name is what follows the last "/",
// cut to 31 characters.
void lockPathFor(const char *node, char *path);

#endif
