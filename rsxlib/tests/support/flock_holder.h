// Another process that keeps a file under its flock, as a second program
// busy with a lock file would: for good, until the test lets it go, or for
// a moment.
#ifndef RSXLIB_TEST_FLOCK_HOLDER_H
#define RSXLIB_TEST_FLOCK_HOLDER_H

#include <string>
#include <sys/types.h>

struct FlockHolder {
    pid_t pid = -1;
    int release = -1;     // closed by letGo
    bool holding = false; // the flock was taken
};

// Starts a process that opens `path` and takes the flock `operation`
// (LOCK_EX or LOCK_SH) on it; returns once the flock is held. The process
// keeps it until letGo, or only `milliseconds` when that is 0 or more.
FlockHolder holdFlock(const std::string &path, int operation, int milliseconds = -1);
// Ends the holder and waits for it.
void letGo(FlockHolder *holder);
// True while another open of `path` holds a flock on it.
bool flockTaken(const std::string &path);

#endif
