// Data transfer on a local port: bytes, blocks and lines in both
// directions, the count of waiting input, and flushing the queues. Every
// call works directly on the port's descriptor; the library keeps no
// buffer of its own.
//
// A read that brings nothing is where a device that is gone shows itself
// to these calls; it then asks whether the device is gone, so that a pulled
// adapter is not taken for a quiet line (RSX_ERR_GONE instead of a
// time-out). A write that fails keeps the write's own code, RSX_ERR_WRITE,
// on a device that is gone too: callers have always tested for it, and the
// read, rsxWaitPorts and the setting calls tell that the device is gone.
#include "local/local_operations.h"

#include "handle/report.h"
#include "local/device_gone.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr char LINE_FEED = '\n';

} // namespace

ssize_t localWrite(rsx_handle *handle, const void *data, size_t count, const char *operation,
                   bool waitSent)
{
    ssize_t written = write(handle->port_fd, data, count);
    if (written < 0)
        recordFailure(handle, RSX_ERR_WRITE, operation);
    if (waitSent && tcdrain(handle->port_fd) != 0)
        recordFailure(handle, RSX_ERR_WRITE, operation);
    return written;
}

ssize_t localRead(rsx_handle *handle, void *data, size_t count)
{
    ssize_t got = read(handle->port_fd, data, count);
    if (got <= 0 && deviceGone(handle->port_fd)) {
        recordFailure(handle, RSX_ERR_GONE, "rsxRead");
        return -1;
    }
    if (got == 0)
        handle->last_error = RSX_ERR_TIMED_OUT;
    return got;
}

int localGets(rsx_handle *handle, char *buffer, unsigned int size)
{
    unsigned int stored = 0;
    while (stored < size - 1) {
        ssize_t got = read(handle->port_fd, buffer + stored, 1);
        if (got <= 0 && deviceGone(handle->port_fd)) {
            recordFailure(handle, RSX_ERR_GONE, "rsxGets");
            return -1;
        }
        if (got == 0)
            break;
        if (got < 0) {
            recordFailure(handle, RSX_ERR_READ, "rsxGets");
            return -1;
        }
        if (buffer[stored++] == LINE_FEED)
            break;
    }
    buffer[stored] = '\0';
    return static_cast<int>(stored);
}

int localHaveData(rsx_handle *handle)
{
    int waiting = 0;
    if (ioctl(handle->port_fd, FIONREAD, &waiting) != 0)
        waiting = 0;
    return waiting;
}

int localFlushTxQueue(rsx_handle *handle)
{
    tcflush(handle->port_fd, TCOFLUSH);
    return handle->last_error;
}

int localFlushRxQueue(rsx_handle *handle)
{
    tcflush(handle->port_fd, TCIFLUSH);
    return handle->last_error;
}
