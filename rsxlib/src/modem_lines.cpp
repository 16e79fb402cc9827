// Modem control lines: read CTS and DSR, drive RTS and DTR.
#include "rsxlib.h"

#include "network_port.h"
#include "report.h"

#include <sys/ioctl.h>

namespace {

// States that the reading calls store.
constexpr int STATE_NOT_READ = 4;
// CTS and DSR use separate numbers, so a stored state tells both the line and its level; 0 is a
// real reading (DSR dropped), not a missing one.
constexpr int CTS_ASSERTED = 3;
constexpr int CTS_DROPPED = 2;
constexpr int DSR_ASSERTED = 1;
constexpr int DSR_DROPPED = 0;

// On false `*bits` means nothing: taken as a reading, its 0 would pass for every line dropped.
bool readLineBits(const rsx_handle *handle, int *bits)
{
    *bits = 0;
    return ioctl(handle->port_fd, TIOCMGET, bits) == 0;
}

// Changes one output line; the others keep their levels. Nothing is
// written back when the line bits cannot be read.
void driveLine(const rsx_handle *handle, int line, int on)
{
    int bits;
    if (!readLineBits(handle, &bits))
        return;
    // TIOCMSET sets all output lines at once, hence the merge into the bits just read: with DTR
    // and RTS up (0x006), dropping RTS (0x004) writes 0x002 and DTR stays up.
    bits = on ? (bits | line) : (bits & ~line);
    ioctl(handle->port_fd, TIOCMSET, &bits);
}

} // namespace

int rsxGetCTS(rsx_handle *handle, int *state)
{
    // Stored ahead of the checks, so that each early return below, even for a null handle, leaves
    // a defined state.
    if (state != nullptr)
        *state = STATE_NOT_READ;
    if (handle == nullptr) {
        reportFailure(nullptr, RSX_ERR_HANDLE, "rsxGetCTS");
        return RSX_ERR_HANDLE;
    }
    handle->last_error = RSX_OK;
    if (state == nullptr)
        return recordFailure(handle, RSX_ERR_NULL, "rsxGetCTS");
    // Under hardware flow control CTS serves the handshake, so the call is refused, for network
    // ports too, as this comes before the branch.
    if (handle->options & RSX_OPT_HW_FLOW) {
        handle->last_error = RSX_ERR_ARGUMENT;
        return handle->last_error;
    }
    if (isNetworkPort(handle))
        return netGetCTS(handle, state);
    int bits;
    // If the read fails, the result is still RSX_OK and only STATE_NOT_READ tells the caller.
    if (readLineBits(handle, &bits))
        *state = (bits & TIOCM_CTS) ? CTS_ASSERTED : CTS_DROPPED;
    return handle->last_error;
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
    // No flow control check here: RTS/CTS handshaking leaves DSR free.
    if (isNetworkPort(handle))
        return netGetDSR(handle, state);
    int bits;
    if (readLineBits(handle, &bits))
        *state = (bits & TIOCM_DSR) ? DSR_ASSERTED : DSR_DROPPED;
    return handle->last_error;
}

int rsxSetRTS(rsx_handle *handle, int on)
{
    if (handle == nullptr) {
        reportFailure(nullptr, RSX_ERR_HANDLE, "rsxSetRTS");
        return RSX_ERR_HANDLE;
    }
    handle->last_error = RSX_OK;
    // Setting RTS by hand would interfere with the handshake that drives it.
    if (handle->options & RSX_OPT_HW_FLOW) {
        handle->last_error = RSX_ERR_ARGUMENT;
        return handle->last_error;
    }
    if (isNetworkPort(handle))
        return netSetRTS(handle, on);
    driveLine(handle, TIOCM_RTS, on);
    return handle->last_error;
}

int rsxSetDTR(rsx_handle *handle, int on)
{
    if (handle == nullptr) {
        reportFailure(nullptr, RSX_ERR_HANDLE, "rsxSetDTR");
        return RSX_ERR_HANDLE;
    }
    handle->last_error = RSX_OK;
    if (isNetworkPort(handle))
        return netSetDTR(handle, on);
    driveLine(handle, TIOCM_DTR, on);
    return handle->last_error;
}
