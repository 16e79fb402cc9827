// A program started with a standard descriptor closed hands that number to
// the next file it opens. For bootcast that file is the output image, and
// standard output and the image would then be the same file. Filling the
// gaps with /dev/null first keeps the numbers 0 to 2 for the streams: open
// always returns the lowest free descriptor, and the loop goes upwards, so
// each open below lands exactly on the gap it fills.

#include "standard_streams.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

int guard_standard_streams()
{
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int null_descriptor = open("/dev/null", O_RDWR);
        if (null_descriptor != descriptor) {
            if (null_descriptor >= 0)
                close(null_descriptor);
            std::fputs("bootcast: /dev/null cannot be opened for a closed standard stream\n",
                       stderr);
            return -1;
        }
    }
    return 0;
}
