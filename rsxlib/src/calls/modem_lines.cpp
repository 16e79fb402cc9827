// Modem control lines: the checks that hold for every port.
//
// A reading call stores state 4 (not read) before anything else, so that a
// caller never finds a state from before a failed call; CTS and RTS belong
// to the driver while hardware flow control drives them.
#include "rsxlib.h"

#include "calls/port_kinds.h"
#include "handle/report.h"

namespace {

// The state that the reading calls store until the line is read.
constexpr int STATE_NOT_READ = 4;

} // namespace

int rsxGetCTS(rsx_handle *handle, int *state)
{
    if (state != nullptr)
        *state = STATE_NOT_READ;
    if (handle == nullptr) {
        reportFailure(nullptr, RSX_ERR_HANDLE, "rsxGetCTS");
        return RSX_ERR_HANDLE;
    }
    handle->last_error = RSX_OK;
    if (state == nullptr)
        return recordFailure(handle, RSX_ERR_NULL, "rsxGetCTS");
    if (handle->options & RSX_OPT_HW_FLOW) {
        handle->last_error = RSX_ERR_ARGUMENT;
        return handle->last_error;
    }
    return operationsOf(handle)->getCTS(handle, state);
}

int rsxGetDSR(rsx_handle *handle, int *state)
{
    if (state != nullptr)
        *state = STATE_NOT_READ;
    if (handle == nullptr) {
        reportFailure(nullptr, RSX_ERR_HANDLE, "rsxGetDSR");
        return RSX_ERR_HANDLE;
    }
    handle->last_error = RSX_OK;
    if (state == nullptr)
        return recordFailure(handle, RSX_ERR_NULL, "rsxGetDSR");
    return operationsOf(handle)->getDSR(handle, state);
}

int rsxSetRTS(rsx_handle *handle, int on)
{
    if (handle == nullptr) {
        reportFailure(nullptr, RSX_ERR_HANDLE, "rsxSetRTS");
        return RSX_ERR_HANDLE;
    }
    handle->last_error = RSX_OK;
    if (handle->options & RSX_OPT_HW_FLOW) {
        handle->last_error = RSX_ERR_ARGUMENT;
        return handle->last_error;
    }
    return operationsOf(handle)->setRTS(handle, on);
}

int rsxSetDTR(rsx_handle *handle, int on)
{
    if (handle == nullptr) {
        reportFailure(nullptr, RSX_ERR_HANDLE, "rsxSetDTR");
        return RSX_ERR_HANDLE;
    }
    handle->last_error = RSX_OK;
    return operationsOf(handle)->setDTR(handle, on);
}
