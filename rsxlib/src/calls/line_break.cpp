// A break on the line, as long as the caller asks: the checks that hold
// for every port.
#include "rsxlib.h"

#include "calls/port_kinds.h"
#include "handle/report.h"

int rsxSendBreak(rsx_handle *handle, int milliseconds)
{
    if (handle == nullptr) {
        reportFailure(nullptr, RSX_ERR_HANDLE, "rsxSendBreak");
        return RSX_ERR_HANDLE;
    }
    handle->last_error = RSX_OK;
    if (milliseconds <= 0)
        return recordFailure(handle, RSX_ERR_ARGUMENT, "rsxSendBreak");
    return operationsOf(handle)->sendBreak(handle, milliseconds);
}
