// The output queue: bytes written to the port that it has not yet sent.
#include "rsxlib.h"

#include "calls/port_kinds.h"
#include "handle/report.h"

int rsxPendingOutput(rsx_handle *handle)
{
    if (handle == nullptr) {
        reportFailure(nullptr, RSX_ERR_HANDLE, "rsxPendingOutput");
        return -1;
    }
    handle->last_error = RSX_OK;
    return operationsOf(handle)->pendingOutput(handle);
}
