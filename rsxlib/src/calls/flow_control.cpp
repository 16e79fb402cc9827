// Flow control chosen on an open port: RTS/CTS, XON/XOFF or none.
//
// The choice is kept in two places that must agree: the port, which acts
// on it (a local line's settings, a terminal server's port), and the
// handle's option bits, which rsxSetParameters applies again each time it
// programs the line and which keep rsxGetCTS and rsxSetRTS off the lines
// that hardware flow control drives. So the options change only once the
// port has taken the new choice.
#include "rsxlib.h"

#include "calls/port_kinds.h"
#include "handle/report.h"

namespace {

// Sets RSX_OPT_HW_FLOW or RSX_OPT_SW_FLOW in the handle's options as `flow`
// says, and clears the other.
void keepFlowChoice(rsx_handle *handle, int flow)
{
    handle->options &= ~(RSX_OPT_HW_FLOW | RSX_OPT_SW_FLOW);
    if (flow == RSX_FLOW_RTS_CTS)
        handle->options |= RSX_OPT_HW_FLOW;
    else if (flow == RSX_FLOW_XON_XOFF)
        handle->options |= RSX_OPT_SW_FLOW;
}

} // namespace

int rsxSetFlowControl(rsx_handle *handle, int flow)
{
    if (handle == nullptr) {
        reportFailure(nullptr, RSX_ERR_HANDLE, "rsxSetFlowControl");
        return RSX_ERR_HANDLE;
    }
    handle->last_error = RSX_OK;
    if (flow != RSX_FLOW_NONE && flow != RSX_FLOW_RTS_CTS && flow != RSX_FLOW_XON_XOFF)
        return recordFailure(handle, RSX_ERR_ARGUMENT, "rsxSetFlowControl");
    int code = operationsOf(handle)->setFlowControl(handle, flow);
    if (code == RSX_OK)
        keepFlowChoice(handle, flow);
    return code;
}
