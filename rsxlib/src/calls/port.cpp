// The public calls: open, close and the queries of a handle's fields.
//
// This part owns the library's public calls, for every kind of port alike:
// each checks its handle and arguments, resets and keeps last_error and
// prints the report lines of those checks, once, here; then it calls the
// operation of the port's kind through its table (handle/port_kind.h),
// which does the work and reports what only it can judge. Which kind a
// path or a handle is, the list of kinds tells (port_kinds.cpp): a network
// address ("rfc2217://...") is a port on another machine (network/),
// anything else a local device (local/). The port list has public calls of
// its own (ports/), which take no handle.
#include "rsxlib.h"

#include "calls/port_kinds.h"
#include "handle/new_handle.h"
#include "handle/report.h"

namespace {

// The line's first settings, as every open makes them: 9600 bit/s, 8 data
// bits, no parity, the default read time-out.
int firstSettings(rsx_handle *handle)
{
    if (rsxSetParameters(handle, RSX_SPEED_9600, RSX_BITS_8, RSX_PARITY_NONE) != RSX_OK ||
        rsxSetTimeouts(handle, DEFAULT_READ_TIMEOUT) != RSX_OK)
        return handle->last_error;
    return RSX_OK;
}

} // namespace

rsx_handle *rsxOpenPort(const char *path, uint32_t options)
{
    if (path == nullptr) {
        if (options & RSX_OPT_REPORT)
            reportFailure(nullptr, RSX_ERR_NULL, "rsxOpenPort");
        return nullptr;
    }
    return kindOfPath(path)->open(path, options, firstSettings);
}

int rsxClosePort(rsx_handle *handle)
{
    if (handle == nullptr) {
        reportFailure(nullptr, RSX_ERR_HANDLE, "rsxClosePort");
        return RSX_ERR_HANDLE;
    }
    handle->last_error = RSX_OK;
    return operationsOf(handle)->close(handle);
}

int rsxQueryFileHandle(const rsx_handle *handle)
{
    if (handle == nullptr) {
        reportFailure(nullptr, RSX_ERR_HANDLE, "rsxQueryFileHandle");
        return -1;
    }
    return handle->port_fd;
}

const char *rsxQueryDeviceName(const rsx_handle *handle)
{
    return handle != nullptr ? handle->device_path : nullptr;
}

int rsxQueryLastError(const rsx_handle *handle)
{
    return handle != nullptr ? handle->last_error : RSX_ERR_HANDLE;
}
