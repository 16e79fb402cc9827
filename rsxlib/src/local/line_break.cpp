// A break on a local line: the transmitter held at its break level for a time
// the caller chooses, in milliseconds.
//
// The terminal interface's own break (tcsendbreak) lasts a quarter second
// or whole tenths, depending on the system; so the break is switched on
// and off here (TIOCSBRK, TIOCCBRK) around a sleep that resumes after
// signals. The queued output goes first, so that the break does not cut
// into a character that is still being sent.
#include "local/local_operations.h"

#include "handle/report.h"

#include <cerrno>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>

namespace {

// Sleeps `milliseconds`, the whole time even when signals interrupt.
void sleepFor(int milliseconds)
{
    timespec left{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

} // namespace

int localSendBreak(rsx_handle *handle, int milliseconds)
{
    tcdrain(handle->port_fd);
    if (ioctl(handle->port_fd, TIOCSBRK) != 0)
        return recordFailure(handle, RSX_ERR_DEVICE, "rsxSendBreak");
    sleepFor(milliseconds);
    if (ioctl(handle->port_fd, TIOCCBRK) != 0)
        return recordFailure(handle, RSX_ERR_DEVICE, "rsxSendBreak");
    return handle->last_error;
}
