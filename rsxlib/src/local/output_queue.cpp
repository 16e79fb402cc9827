// The output queue of a local port: bytes written to the port that the
// driver has not yet sent.
#include "local/local_operations.h"

#include "handle/report.h"

#include <sys/ioctl.h>

int localPendingOutput(rsx_handle *handle)
{
    int queued = 0;
    if (ioctl(handle->port_fd, TIOCOUTQ, &queued) != 0) {
        recordFailure(handle, RSX_ERR_DEVICE, "rsxPendingOutput");
        return -1;
    }
    return queued;
}
