// The port handle: open, close and the queries of its fields.
//
// The handle's device_path keeps a copy of the caller's path cut to 25
// characters, for callers and report lines; the open itself goes by the
// whole path, resolved once to its device node, whose name names the lock
// and which itself is opened (device_node.cpp).
#include "rsxlib.h"

#include "lock/device_node.h"
#include "lock/lock_file.h"
#include "network/network_address.h"
#include "network/network_port.h"
#include "handle/new_handle.h"
#include "handle/report.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <type_traits>
#include <unistd.h>

namespace {

// What the library keeps for an open port: the caller's handle first, so
// that a handle pointer is a pointer to its record, then which lock file
// the handle's lock is.
struct PortRecord {
    rsx_handle handle;
    LockIdentity lock;
};
static_assert(std::is_standard_layout<PortRecord>::value && offsetof(PortRecord, handle) == 0,
              "a handle pointer must be a pointer to its record");

PortRecord *recordOf(rsx_handle *handle)
{
    return reinterpret_cast<PortRecord *>(handle);
}

// Sets or clears O_NONBLOCK as the options ask; failures are ignored.
void settleBlocking(const rsx_handle *handle, int openFlags)
{
    bool nonBlocking = (openFlags & O_NONBLOCK) != 0;
    bool immediate = (handle->options & RSX_OPT_IMMEDIATE_READ) != 0;
    if (nonBlocking == immediate)
        return;
    int flags = fcntl(handle->port_fd, F_GETFL);
    if (flags == -1)
        return;
    flags = immediate ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    fcntl(handle->port_fd, F_SETFL, flags);
}

// Undoes a failed open: the lock file this open made, the descriptor and
// the handle.
void abandonOpen(rsx_handle *handle, int lockPlaced)
{
    if (lockPlaced)
        deleteLockFile(handle, &recordOf(handle)->lock);
    if (handle->port_fd >= 0)
        close(handle->port_fd);
    std::free(recordOf(handle));
}

} // namespace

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
    std::snprintf(handle->device_path, sizeof handle->device_path, "%s", path);
    handle->lock_held = 0;
    handle->read_timeout = DEFAULT_READ_TIMEOUT;
    handle->configured = 0;
    handle->options = options;
    return handle;
}

rsx_handle *rsxOpenPort(const char *path, uint32_t options)
{
    if (path == nullptr) {
        if (options & RSX_OPT_REPORT)
            reportFailure(nullptr, RSX_ERR_NULL, "rsxOpenPort");
        return nullptr;
    }
    if (isNetworkAddress(path))
        return netOpenPort(path, options);
    rsx_handle *handle = newHandle(sizeof(PortRecord), path, options);
    if (handle == nullptr)
        return nullptr;
    PortRecord *record = recordOf(handle);

    int openFlags = O_RDWR | O_NOCTTY;
    if (options & RSX_OPT_NO_CARRIER_WAIT)
        openFlags |= O_NONBLOCK;

    DeviceNode node;
    if (!resolveDeviceNode(path, &node)) {
        reportFailure(handle, RSX_ERR_DEVICE_OPEN, "rsxOpenPort");
        abandonOpen(handle, 0);
        return nullptr;
    }

    int lockPlaced = 0;
    if (options & RSX_OPT_LOCKFILE) {
        if (takeLockFile(handle, node.name, &lockPlaced, &record->lock) != RSX_OK) {
            reportFailure(handle, handle->last_error, "rsxOpenPort");
            releaseDeviceNode(&node);
            abandonOpen(handle, 0);
            return nullptr;
        }
    }
    if (options & RSX_OPT_SYNC_WRITE)
        openFlags |= O_SYNC;

    handle->port_fd = openDeviceNode(&node, openFlags);
    releaseDeviceNode(&node);
    if (handle->port_fd < 0) {
        reportFailure(handle, RSX_ERR_DEVICE_OPEN, "rsxOpenPort");
        abandonOpen(handle, lockPlaced);
        return nullptr;
    }
    settleBlocking(handle, openFlags);

    if (rsxSetParameters(handle, RSX_SPEED_9600, RSX_BITS_8, RSX_PARITY_NONE) != RSX_OK ||
        rsxSetTimeouts(handle, DEFAULT_READ_TIMEOUT) != RSX_OK) {
        reportFailure(handle, handle->last_error, "rsxOpenPort");
        abandonOpen(handle, lockPlaced);
        return nullptr;
    }
    return handle;
}

int rsxClosePort(rsx_handle *handle)
{
    if (handle == nullptr) {
        reportFailure(nullptr, RSX_ERR_HANDLE, "rsxClosePort");
        return RSX_ERR_HANDLE;
    }
    if (isNetworkPort(handle))
        return netClosePort(handle);
    handle->last_error = RSX_OK;
    if ((handle->options & RSX_OPT_LOCKFILE) && handle->lock_held == 1) {
        deleteLockFile(handle, &recordOf(handle)->lock);
        if (handle->last_error != RSX_OK)
            reportFailure(handle, handle->last_error, "rsxClosePort");
    }
    close(handle->port_fd);
    std::free(recordOf(handle));
    return RSX_OK;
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
