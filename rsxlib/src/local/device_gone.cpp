// Telling a device that is gone from one that is merely quiet.
//
// A read on a hung-up terminal returns 0 at once, just as a read whose
// time-out passed does, so the result alone cannot tell a pulled adapter
// from a silent line. The terminal layer can: once a device has hung up
// (the kernel hangs up every open file of a USB adapter that is unplugged,
// and the far side of a pseudo-terminal when the other side closes), and
// while the other side of a pseudo-terminal is closed, polling the
// descriptor reports POLLHUP at once. A line that is only quiet never does
// (the library runs every line with CLOCAL, so a dropped carrier does not
// hang it up). So the poll is made only after a read that brought nothing,
// and a successful transfer costs no extra call.
#include "local/device_gone.h"

#include <poll.h>

bool deviceGone(int fd)
{
    pollfd wait{fd, POLLIN, 0};
    return poll(&wait, 1, 0) > 0 && (wait.revents & POLLHUP) != 0;
}
