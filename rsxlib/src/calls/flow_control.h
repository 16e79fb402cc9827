// The flow control chosen on a port, as the handle's option bits keep it.
#ifndef RSXLIB_FLOW_CONTROL_H
#define RSXLIB_FLOW_CONTROL_H

#include "rsxlib.h"

// Sets RSX_OPT_HW_FLOW or RSX_OPT_SW_FLOW in the handle's options as `flow`
// (an RSX_FLOW_ code) says, and clears the other; once the port has taken
// the choice.
void keepFlowChoice(rsx_handle *handle, int flow);

#endif
