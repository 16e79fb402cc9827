// Modem control lines of a local port: read CTS and DSR, drive RTS and
// DTR.
//
// A driver that refuses the line requests (a device that is gone, or a
// pseudo-terminal, which has no modem lines) fails the call with
// RSX_ERR_DEVICE: an input is then not read (state 4) and an output not
// driven, and neither is reported as done.
#include "local/local_operations.h"

#include "handle/report.h"

#include <sys/ioctl.h>

namespace {

// States that the reading calls store.
constexpr int CTS_ASSERTED = 3;
constexpr int CTS_DROPPED = 2;
constexpr int DSR_ASSERTED = 1;
constexpr int DSR_DROPPED = 0;

// A line request that the driver refused: a failure of `operation`.
int refused(rsx_handle *handle, const char *operation)
{
    return recordFailure(handle, RSX_ERR_DEVICE, operation);
}

// Reads the line bits; false when the driver refuses.
bool readLineBits(const rsx_handle *handle, int *bits)
{
    *bits = 0;
    return ioctl(handle->port_fd, TIOCMGET, bits) == 0;
}

// Reads one input line into *state: `asserted` or `dropped`. The call's
// result code.
int readLine(rsx_handle *handle, int line, int asserted, int dropped, int *state, const char *operation)
{
    int bits;
    if (!readLineBits(handle, &bits))
        return refused(handle, operation);
    *state = (bits & line) ? asserted : dropped;
    return handle->last_error;
}

// Changes one output line; the others keep their levels. Nothing is
// written back when the line bits cannot be read. The call's result code.
int driveLine(rsx_handle *handle, int line, int on, const char *operation)
{
    int bits;
    if (!readLineBits(handle, &bits))
        return refused(handle, operation);
    bits = on ? (bits | line) : (bits & ~line);
    if (ioctl(handle->port_fd, TIOCMSET, &bits) != 0)
        return refused(handle, operation);
    return handle->last_error;
}

} // namespace

int localGetCTS(rsx_handle *handle, int *state)
{
    return readLine(handle, TIOCM_CTS, CTS_ASSERTED, CTS_DROPPED, state, "rsxGetCTS");
}

int localGetDSR(rsx_handle *handle, int *state)
{
    return readLine(handle, TIOCM_DSR, DSR_ASSERTED, DSR_DROPPED, state, "rsxGetDSR");
}

int localSetRTS(rsx_handle *handle, int on)
{
    return driveLine(handle, TIOCM_RTS, on, "rsxSetRTS");
}

int localSetDTR(rsx_handle *handle, int on)
{
    return driveLine(handle, TIOCM_DTR, on, "rsxSetDTR");
}
