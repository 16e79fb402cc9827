// Any speed in bit/s: the checks that hold for every port.
#include "rsxlib.h"

#include "calls/port_kinds.h"
#include "handle/report.h"

namespace {

// The settings of every kind of port hold a speed in 32 bits.
constexpr unsigned long LARGEST_SPEED = 0xffffffffUL;

} // namespace

int rsxSetSpeed(rsx_handle *handle, long bitsPerSecond)
{
    if (handle == nullptr) {
        reportFailure(nullptr, RSX_ERR_HANDLE, "rsxSetSpeed");
        return RSX_ERR_HANDLE;
    }
    handle->last_error = RSX_OK;
    if (bitsPerSecond <= 0 || static_cast<unsigned long>(bitsPerSecond) > LARGEST_SPEED)
        return recordFailure(handle, RSX_ERR_SPEED, "rsxSetSpeed");
    return operationsOf(handle)->setSpeed(handle, bitsPerSecond);
}

long rsxGetSpeed(rsx_handle *handle)
{
    if (handle == nullptr) {
        reportFailure(nullptr, RSX_ERR_HANDLE, "rsxGetSpeed");
        return -1;
    }
    handle->last_error = RSX_OK;
    return operationsOf(handle)->getSpeed(handle);
}
