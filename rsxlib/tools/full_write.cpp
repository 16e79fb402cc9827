/*
 * Moves past whatever each write took until nothing is left; a count of zero succeeds without
 * calling write.
 */
#include "full_write.h"

#include <cerrno>
#include <unistd.h>

bool writeAll(int fd, const void *bytes, size_t count)
{
    const char *at = static_cast<const char *>(bytes);
    while (count > 0) {
        ssize_t written = write(fd, at, count);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        at += written;
        count -= static_cast<size_t>(written);
    }
    return true;
}
