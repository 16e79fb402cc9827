// What a lock file holds: the owner's process id, and what it says of the
// port.
#ifndef RSXLIB_LOCK_CONTENT_H
#define RSXLIB_LOCK_CONTENT_H

#include <cstddef>
#include <sys/types.h>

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

#endif
