// The output queue: bytes written to the port that the driver has not yet
// sent.
#include "rsxlib.h"

#include "network/network_port.h"
#include "handle/report.h"

#include <sys/ioctl.h>

int rsxPendingOutput(rsx_handle *handle)
{
    if (handle == nullptr) {
        reportFailure(nullptr, RSX_ERR_HANDLE, "rsxPendingOutput");
        return -1;
    }
    if (isNetworkPort(handle))
        return netPendingOutput(handle);
    handle->last_error = RSX_OK;
    int queued = 0;
    if (ioctl(handle->port_fd, TIOCOUTQ, &queued) != 0) {
        recordFailure(handle, RSX_ERR_DEVICE, "rsxPendingOutput");
        return -1;
    }
    return queued;
}
