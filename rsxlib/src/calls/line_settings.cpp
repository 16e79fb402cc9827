// Line parameters (speed, character size, parity, stop bits) and the read
// time-out: the checks that hold for every port.
//
// The indexes that rsxSetParameters takes are stored in the handle as they
// pass their checks, before the port programs them; the time-out likewise.
// A port takes its stop bits and time-out only once the line is
// configured.
#include "rsxlib.h"

#include "calls/port_kinds.h"
#include "handle/report.h"

namespace {

constexpr unsigned SPEED_COUNT = RSX_SPEED_115200 + 1;
constexpr unsigned SIZE_COUNT = RSX_BITS_8 + 1;

} // namespace

int rsxSetParameters(rsx_handle *handle, int speed, int size, int parity)
{
    if (handle == nullptr) {
        reportFailure(nullptr, RSX_ERR_HANDLE, "rsxSetParameters");
        return RSX_ERR_HANDLE;
    }
    handle->last_error = RSX_OK;
    if (static_cast<unsigned>(speed) >= SPEED_COUNT)
        return recordFailure(handle, RSX_ERR_SPEED, "rsxSetParameters");
    handle->speed_index = speed;
    if (static_cast<unsigned>(size) >= SIZE_COUNT)
        return recordFailure(handle, RSX_ERR_DATA_SIZE, "rsxSetParameters");
    handle->size_index = size;
    return operationsOf(handle)->setParameters(handle, speed, size, parity);
}

int rsxSetStopbits(rsx_handle *handle, int stops)
{
    if (handle == nullptr) {
        reportFailure(nullptr, RSX_ERR_HANDLE, "rsxSetStopbits");
        return RSX_ERR_HANDLE;
    }
    handle->last_error = RSX_OK;
    if (handle->configured == 0) {
        handle->last_error = RSX_ERR_NOT_CONFIGURED;
        return handle->last_error;
    }
    if (stops != 1 && stops != 2) {
        handle->last_error = RSX_ERR_ARGUMENT;
        return handle->last_error;
    }
    return operationsOf(handle)->setStopbits(handle, stops);
}

int rsxSetTimeouts(rsx_handle *handle, int tenths)
{
    if (handle == nullptr) {
        reportFailure(nullptr, RSX_ERR_HANDLE, "rsxSetTimeouts");
        return RSX_ERR_HANDLE;
    }
    handle->last_error = RSX_OK;
    if (tenths <= 0)
        return recordFailure(handle, RSX_ERR_TIMEOUT_VALUE, "rsxSetTimeouts");
    handle->read_timeout = tenths;
    if (handle->configured == 0) {
        handle->last_error = RSX_ERR_NOT_CONFIGURED;
        return handle->last_error;
    }
    return operationsOf(handle)->setTimeouts(handle, tenths);
}
