#include "lock/lock_content.h"

#include <cerrno>
#include <cstdint>
#include <signal.h>
#include <unistd.h>

namespace {

// The owner's process id: the leading decimal number, after blanks; what
// follows the number does not matter. Anything that is not a positive
// process id gives 0.
pid_t parseOwner(const char *text, size_t length)
{
    size_t at = 0;
    while (at < length && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    if (at == length || text[at] < '0' || text[at] > '9')
        return 0;
    int64_t value = 0; // wide enough for any int value times 10 on every target
    for (; at < length && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 + (text[at] - '0');
        if (value > 0x7fffffff)
            return 0;
    }
    return static_cast<pid_t>(value);
}

} // namespace

bool processAlive(pid_t pid)
{
    return kill(pid, 0) == 0 || errno == EPERM;
}

LockVerdict judgeLockContent(const char *text, size_t length, pid_t *owner)
{
    *owner = parseOwner(text, length);
    if (length == 0)
        return LOCK_EMPTY;
    if (*owner == getpid())
        return LOCK_OURS;
    if (*owner > 0 && processAlive(*owner))
        return LOCK_LIVE;
    return LOCK_STALE;
}
