// Flow control on a local port: RTS/CTS or XON/XOFF in the line's
// settings, where the driver acts on it.
//
// A driver without hardware flow control clears CRTSCTS again, so the
// settings are read back, and the old ones go back when the driver did not
// keep the choice.
#include "local/local_operations.h"

#include "handle/report.h"

#include <termios.h>

namespace {

constexpr cc_t XON = 0x11;
constexpr cc_t XOFF = 0x13;
constexpr tcflag_t SOFTWARE_FLAGS = IXON | IXOFF | IXANY;

} // namespace

int localSetFlowControl(rsx_handle *handle, int flow)
{
    termios before{};
    if (tcgetattr(handle->port_fd, &before) != 0)
        return recordFailure(handle, RSX_ERR_DEVICE, "rsxSetFlowControl");
    termios settings = before;
    settings.c_cflag &= ~CRTSCTS;
    settings.c_iflag &= ~SOFTWARE_FLAGS;
    if (flow == RSX_FLOW_RTS_CTS) {
        settings.c_cflag |= CRTSCTS;
    } else if (flow == RSX_FLOW_XON_XOFF) {
        settings.c_iflag |= IXON | IXOFF;
        settings.c_cc[VSTART] = XON;
        settings.c_cc[VSTOP] = XOFF;
    }
    if (tcsetattr(handle->port_fd, TCSANOW, &settings) != 0)
        return recordFailure(handle, RSX_ERR_DEVICE, "rsxSetFlowControl");

    termios kept{};
    if (tcgetattr(handle->port_fd, &kept) != 0 || (kept.c_cflag & CRTSCTS) != (settings.c_cflag & CRTSCTS) ||
        (kept.c_iflag & SOFTWARE_FLAGS) != (settings.c_iflag & SOFTWARE_FLAGS)) {
        tcsetattr(handle->port_fd, TCSANOW, &before);
        return recordFailure(handle, RSX_ERR_DEVICE, "rsxSetFlowControl");
    }
    return handle->last_error;
}
