/*
 * Fills closed standard streams with /dev/null, so that a file opened later cannot get number 0, 1
 * or 2 and receive the program's messages.
 */
#include "standard_streams.h"

#include "term_notice.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

bool isOpen(int fd)
{
    return fcntl(fd, F_GETFD) != -1;
}

} // namespace

bool holdStandardStreams()
{
    // Asked before the loop, after which it would always be open.
    bool outputOpen = isOpen(STDOUT_FILENO);
    // Lowest first: open() gives each closed one its own number.
    const int streams[] = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};
    for (int fd : streams) {
        if (isOpen(fd))
            continue;
        int held = open("/dev/null", O_RDWR | O_NOCTTY);
        if (held != fd) {
            if (held >= 0)
                close(held);
            return false;
        }
    }
    if (!outputOpen)
        notice("standard output is closed");
    return outputOpen;
}
