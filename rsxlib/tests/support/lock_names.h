// Device and lock file names for lock tests: names that no real device
// has, unique per test process, and the removal of everything a test may
// leave in the lock directory.
#ifndef RSXLIB_TEST_LOCK_NAMES_H
#define RSXLIB_TEST_LOCK_NAMES_H

#include <string>
#include <vector>

struct LockName {
    std::string base;     // rsxt<pid>_<n>
    std::string device;   // /dev/<base>: a device that does not exist
    std::string link;     // /tmp/<base>: free for a link to a pseudo-terminal
    std::string lockPath; // /var/lock/LCK..<base>
    std::string aside;    // /var/lock/<base>.aside: free for a file beside the lock
};

LockName uniqueLockName();
// The names of the lock of the device node `node` (a pseudo-terminal's
// /dev/pts/<n>): its lock is /var/lock/LCK..<n>; no link or aside file.
LockName nodeLockName(const std::string &node);
// Removes the lock file, any private file the library made for it, the
// link and the aside file, whatever they are.
void removeLockLeftovers(const LockName &name);
// The private files that the library made beside the lock path of `name`
// and left there.
std::vector<std::string> privateLockFiles(const LockName &name);

std::string readFile(const std::string &path);
// Replaces the file at `path` by one with `content` and permissions `mode`.
void writeFile(const std::string &path, const std::string &content, unsigned mode);
// The content a lock file of process `pid` has.
std::string lockContent(int pid);

#endif
