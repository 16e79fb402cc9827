// Data transfer: bytes, blocks and lines in both directions, the count of
// waiting input, and flushing the queues. Every call works directly on the
// port's descriptor; the library keeps no buffer of its own.
//
// A read that brings nothing is where a device that is gone shows itself
// to these calls; it then asks whether the device is gone, so that a pulled
// adapter is not taken for a quiet line (RSX_ERR_GONE instead of a
// time-out). A write that fails keeps the write's own code, RSX_ERR_WRITE,
// on a device that is gone too: callers have always tested for it, and the
// read, rsxWaitPorts and the setting calls tell that the device is gone.
#include "rsxlib.h"

#include "local/device_gone.h"
#include "network/network_port.h"
#include "handle/report.h"

#include <cstring>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr char LINE_FEED = '\n';

} // namespace

ssize_t rsxWrite(rsx_handle *handle, const void *data, size_t count)
{
    if (handle == nullptr) {
        reportFailure(nullptr, RSX_ERR_HANDLE, "rsxWrite");
        return -1;
    }
    handle->last_error = RSX_OK;
    if (data == nullptr) {
        recordFailure(handle, RSX_ERR_NULL, "rsxWrite");
        return -1;
    }
    if (isNetworkPort(handle))
        return netWrite(handle, data, count, "rsxWrite", (handle->options & RSX_OPT_SYNC_WRITE) != 0);
    ssize_t written = write(handle->port_fd, data, count);
    if (written < 0)
        recordFailure(handle, RSX_ERR_WRITE, "rsxWrite");
    if ((handle->options & RSX_OPT_SYNC_WRITE) && tcdrain(handle->port_fd) != 0)
        recordFailure(handle, RSX_ERR_WRITE, "rsxWrite");
    return written;
}

int rsxPutc(rsx_handle *handle, int byte)
{
    if (handle == nullptr) {
        reportFailure(nullptr, RSX_ERR_HANDLE, "rsxPutc");
        return -1;
    }
    unsigned char value = static_cast<unsigned char>(byte);
    if (rsxWrite(handle, &value, 1) != 1)
        reportFailure(handle, handle->last_error, "rsxPutc");
    return handle->last_error;
}

ssize_t rsxPuts(rsx_handle *handle, const char *text)
{
    if (handle == nullptr) {
        reportFailure(nullptr, RSX_ERR_HANDLE, "rsxPuts");
        return -1;
    }
    handle->last_error = RSX_OK;
    if (text == nullptr) {
        recordFailure(handle, RSX_ERR_NULL, "rsxPuts");
        return -1;
    }
    if (isNetworkPort(handle))
        return netWrite(handle, text, std::strlen(text), "rsxPuts", false);
    ssize_t written = write(handle->port_fd, text, std::strlen(text));
    if (written < 0)
        recordFailure(handle, RSX_ERR_WRITE, "rsxPuts");
    return written;
}

ssize_t rsxRead(rsx_handle *handle, void *data, size_t count)
{
    if (handle == nullptr) {
        reportFailure(nullptr, RSX_ERR_HANDLE, "rsxRead");
        return -1;
    }
    handle->last_error = RSX_OK;
    if (data == nullptr) {
        recordFailure(handle, RSX_ERR_NULL, "rsxRead");
        return -1;
    }
    if (isNetworkPort(handle))
        return netRead(handle, data, count);
    ssize_t got = read(handle->port_fd, data, count);
    if (got <= 0 && deviceGone(handle->port_fd)) {
        recordFailure(handle, RSX_ERR_GONE, "rsxRead");
        return -1;
    }
    if (got == 0)
        handle->last_error = RSX_ERR_TIMED_OUT;
    return got;
}

int rsxGetc(rsx_handle *handle)
{
    if (handle == nullptr) {
        reportFailure(nullptr, RSX_ERR_HANDLE, "rsxGetc");
        return -1;
    }
    unsigned char byte;
    if (rsxRead(handle, &byte, 1) == 1)
        return byte;
    reportFailure(handle, handle->last_error, "rsxGetc");
    return -1;
}

int rsxGets(rsx_handle *handle, char *buffer, unsigned int size)
{
    if (handle == nullptr) {
        reportFailure(nullptr, RSX_ERR_HANDLE, "rsxGets");
        return -1;
    }
    handle->last_error = RSX_OK;
    if (buffer == nullptr) {
        recordFailure(handle, RSX_ERR_NULL, "rsxGets");
        return -1;
    }
    if (size < 2) {
        recordFailure(handle, RSX_ERR_ARGUMENT, "rsxGets");
        return -1;
    }
    if (isNetworkPort(handle))
        return netGets(handle, buffer, size);
    unsigned int stored = 0;
    while (stored < size - 1) {
        ssize_t got = read(handle->port_fd, buffer + stored, 1);
        if (got <= 0 && deviceGone(handle->port_fd)) {
            recordFailure(handle, RSX_ERR_GONE, "rsxGets");
            return -1;
        }
        if (got == 0)
            break;
        if (got < 0) {
            recordFailure(handle, RSX_ERR_READ, "rsxGets");
            return -1;
        }
        if (buffer[stored++] == LINE_FEED)
            break;
    }
    buffer[stored] = '\0';
    return static_cast<int>(stored);
}

int rsxHaveData(rsx_handle *handle)
{
    if (handle == nullptr) {
        reportFailure(nullptr, RSX_ERR_HANDLE, "rsxHaveData");
        return -1;
    }
    if (isNetworkPort(handle))
        return netHaveData(handle);
    handle->last_error = RSX_OK;
    int waiting = 0;
    if (ioctl(handle->port_fd, FIONREAD, &waiting) != 0)
        waiting = 0;
    return waiting;
}

int rsxFlushTxQueue(rsx_handle *handle)
{
    if (handle == nullptr) {
        reportFailure(nullptr, RSX_ERR_HANDLE, "rsxFlushTxQueue");
        return RSX_ERR_HANDLE;
    }
    if (isNetworkPort(handle))
        return netFlushTxQueue(handle);
    handle->last_error = RSX_OK;
    tcflush(handle->port_fd, TCOFLUSH);
    return handle->last_error;
}

int rsxFlushRxQueue(rsx_handle *handle)
{
    if (handle == nullptr) {
        reportFailure(nullptr, RSX_ERR_HANDLE, "rsxFlushRxQueue");
        return RSX_ERR_HANDLE;
    }
    if (isNetworkPort(handle))
        return netFlushRxQueue(handle);
    handle->last_error = RSX_OK;
    tcflush(handle->port_fd, TCIFLUSH);
    return handle->last_error;
}
