// Flow control chosen on an open port: RTS/CTS, XON/XOFF or none.
//
// The choice is kept in two places that must agree: the line's settings,
// where the driver acts on it, and the handle's option bits, which
// rsxSetParameters applies again each time it programs the line and which
// keep rsxGetCTS and rsxSetRTS off the lines that hardware flow control
// drives. So the options change only once the driver has the new settings.
#include "calls/flow_control.h"

#include "network/network_port.h"
#include "handle/report.h"

#include <termios.h>

namespace {

constexpr cc_t XON = 0x11;
constexpr cc_t XOFF = 0x13;
constexpr tcflag_t SOFTWARE_FLAGS = IXON | IXOFF | IXANY;

} // namespace

void keepFlowChoice(rsx_handle *handle, int flow)
{
    handle->options &= ~(RSX_OPT_HW_FLOW | RSX_OPT_SW_FLOW);
    if (flow == RSX_FLOW_RTS_CTS)
        handle->options |= RSX_OPT_HW_FLOW;
    else if (flow == RSX_FLOW_XON_XOFF)
        handle->options |= RSX_OPT_SW_FLOW;
}

int rsxSetFlowControl(rsx_handle *handle, int flow)
{
    if (handle == nullptr) {
        reportFailure(nullptr, RSX_ERR_HANDLE, "rsxSetFlowControl");
        return RSX_ERR_HANDLE;
    }
    handle->last_error = RSX_OK;
    if (flow != RSX_FLOW_NONE && flow != RSX_FLOW_RTS_CTS && flow != RSX_FLOW_XON_XOFF)
        return recordFailure(handle, RSX_ERR_ARGUMENT, "rsxSetFlowControl");
    if (isNetworkPort(handle))
        return netSetFlowControl(handle, flow);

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

    // A driver without hardware flow control clears CRTSCTS again.
    termios kept{};
    if (tcgetattr(handle->port_fd, &kept) != 0 || (kept.c_cflag & CRTSCTS) != (settings.c_cflag & CRTSCTS) ||
        (kept.c_iflag & SOFTWARE_FLAGS) != (settings.c_iflag & SOFTWARE_FLAGS)) {
        tcsetattr(handle->port_fd, TCSANOW, &before);
        return recordFailure(handle, RSX_ERR_DEVICE, "rsxSetFlowControl");
    }

    keepFlowChoice(handle, flow);
    return handle->last_error;
}
