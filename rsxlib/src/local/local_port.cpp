// Opening and closing a local port.
//
// The handle's device_path keeps a copy of the caller's path cut to 25
// characters, for callers and report lines; the open itself goes by the
// whole path, resolved once to its device node, whose name names the lock
// and which itself is opened (lock/device_node.cpp).
#include "local/local_port.h"

#include "handle/new_handle.h"
#include "handle/report.h"
#include "local/local_operations.h"
#include "lock/device_node.h"
#include "lock/lock_file.h"

#include <cstddef>
#include <cstdlib>
#include <fcntl.h>
#include <type_traits>
#include <unistd.h>

namespace {

int localClosePort(rsx_handle *handle);

const PortOperations LOCAL_OPERATIONS = {
    localClosePort,
    localSetParameters,
    localSetStopbits,
    localSetTimeouts,
    localSetSpeed,
    localGetSpeed,
    localSetFlowControl,
    localSendBreak,
    localWrite,
    localRead,
    localGets,
    localHaveData,
    localPendingOutput,
    localFlushTxQueue,
    localFlushRxQueue,
    localGetCTS,
    localGetDSR,
    localSetRTS,
    localSetDTR,
    nullptr, // a terminal's descriptor is readable when it has input
};

// What the library keeps for a local port: the caller's handle first, so
// that a handle pointer is a pointer to its record, then which lock file
// the handle's lock is.
struct LocalRecord {
    rsx_handle handle;
    LockIdentity lock;
};
static_assert(std::is_standard_layout<LocalRecord>::value && offsetof(LocalRecord, handle) == 0,
              "a handle pointer must be a pointer to its record");

LocalRecord *localRecordOf(rsx_handle *handle)
{
    return reinterpret_cast<LocalRecord *>(handle);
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
        deleteLockFile(handle, &localRecordOf(handle)->lock);
    if (handle->port_fd >= 0)
        close(handle->port_fd);
    std::free(localRecordOf(handle));
}

int localClosePort(rsx_handle *handle)
{
    if ((handle->options & RSX_OPT_LOCKFILE) && handle->lock_held == 1) {
        deleteLockFile(handle, &localRecordOf(handle)->lock);
        if (handle->last_error != RSX_OK)
            reportFailure(handle, handle->last_error, "rsxClosePort");
    }
    close(handle->port_fd);
    std::free(localRecordOf(handle));
    return RSX_OK;
}

rsx_handle *openLocalPort(const char *path, uint32_t options, FirstSettings firstSettings)
{
    rsx_handle *handle = newHandle(sizeof(LocalRecord), path, options);
    if (handle == nullptr)
        return nullptr;
    LocalRecord *record = localRecordOf(handle);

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

    if (firstSettings(handle) != RSX_OK) {
        reportFailure(handle, handle->last_error, "rsxOpenPort");
        abandonOpen(handle, lockPlaced);
        return nullptr;
    }
    return handle;
}

// Every path that no other kind takes names a local device.
bool takesEveryPath(const char *)
{
    return true;
}

} // namespace

const PortKind LOCAL_PORT = {takesEveryPath, openLocalPort, &LOCAL_OPERATIONS};
