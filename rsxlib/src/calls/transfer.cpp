// Data transfer: bytes, blocks and lines in both directions, the count of
// waiting input, and flushing the queues; the checks that hold for every
// port. The byte and line calls are made of the block calls or share their
// operations, so that each kind of port moves data in one place.
#include "rsxlib.h"

#include "calls/port_kinds.h"
#include "handle/report.h"

#include <cstring>

// Each call rejects a null handle first, as there is no last_error to store into, then resets
// last_error, checks its own arguments and hands over to the table that operationsOf picks from
// the handle. The reset must come before the later checks and the operation, or it would wipe out
// the code they leave. The single-byte calls skip the reset because rsxWrite and rsxRead make it
// for them. A count of 0 is passed on to the operation, not refused here.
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
    return operationsOf(handle)->write(handle, data, count, "rsxWrite",
                                       (handle->options & RSX_OPT_SYNC_WRITE) != 0);
}

// Only the low 8 bits are sent, so 0x141 goes out as 0x41. Going through rsxWrite makes
// RSX_OPT_SYNC_WRITE apply here too. The result is the code in last_error, not a byte count.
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

// Calls the write operation directly so that failures carry this call's name. It passes false for
// the wait, whatever RSX_OPT_SYNC_WRITE says, and strlen leaves the terminating zero unsent.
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
    return operationsOf(handle)->write(handle, text, std::strlen(text), "rsxPuts", false);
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
    return operationsOf(handle)->read(handle, data, count);
}

int rsxGetc(rsx_handle *handle)
{
    if (handle == nullptr) {
        reportFailure(nullptr, RSX_ERR_HANDLE, "rsxGetc");
        return -1;
    }
    // Unsigned, so that a received 0xFF returns as 255 and stays distinct from the -1 of a
    // failure.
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
    // A size of 1 would leave no room for a character beside a terminating zero.
    if (size < 2) {
        recordFailure(handle, RSX_ERR_ARGUMENT, "rsxGets");
        return -1;
    }
    return operationsOf(handle)->gets(handle, buffer, size);
}

int rsxHaveData(rsx_handle *handle)
{
    if (handle == nullptr) {
        reportFailure(nullptr, RSX_ERR_HANDLE, "rsxHaveData");
        return -1;
    }
    handle->last_error = RSX_OK;
    return operationsOf(handle)->haveData(handle);
}

int rsxFlushTxQueue(rsx_handle *handle)
{
    if (handle == nullptr) {
        reportFailure(nullptr, RSX_ERR_HANDLE, "rsxFlushTxQueue");
        return RSX_ERR_HANDLE;
    }
    handle->last_error = RSX_OK;
    return operationsOf(handle)->flushTxQueue(handle);
}

int rsxFlushRxQueue(rsx_handle *handle)
{
    if (handle == nullptr) {
        reportFailure(nullptr, RSX_ERR_HANDLE, "rsxFlushRxQueue");
        return RSX_ERR_HANDLE;
    }
    handle->last_error = RSX_OK;
    return operationsOf(handle)->flushRxQueue(handle);
}
