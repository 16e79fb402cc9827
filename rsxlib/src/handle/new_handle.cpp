/*
 * Allocates and starts the record behind a handle; opening the device and programming the line are
 * left to the caller.
 */
#include "handle/new_handle.h"

#include "handle/report.h"

#include <cstdio>
#include <cstdlib>

rsx_handle *newHandle(size_t recordSize, const char *path, uint32_t options)
{
    auto *handle = static_cast<rsx_handle *>(std::calloc(1, recordSize));
    if (handle == nullptr) {
        if (options & RSX_OPT_REPORT)
            reportFailure(nullptr, RSX_ERR_NO_MEMORY, "rsxOpenPort");
        return nullptr;
    }
    handle->port_fd = -1;
    handle->last_error = RSX_OK;
    // A longer path is cut to fit and still ends in a zero; operationsOf later picks the port's
    // table from this copy.
    std::snprintf(handle->device_path, sizeof handle->device_path, "%s", path);
    handle->lock_held = 0;
    handle->read_timeout = DEFAULT_READ_TIMEOUT;
    handle->configured = 0;
    handle->options = options;
    return handle;
}
