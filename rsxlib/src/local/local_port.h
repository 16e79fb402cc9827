// The local device: a serial port of this machine, reached through its
// device node.
//
// This part owns all the work on a local port: resolving the path to its
// device node and opening it under the port's lock (local_port.cpp, with
// the lock part), the terminal settings (line_settings.cpp,
// flow_control.cpp), any speed through the kernel's own requests and the UART clock that tells
// the speed a line really runs at (any_speed.cpp, uart_clock.cpp), the data
// on the descriptor and the test for a device that is gone (transfer.cpp,
// device_gone.cpp), the modem lines, breaks and the output queue
// (modem_lines.cpp, line_break.cpp, output_queue.cpp). Its operations are
// LOCAL_PORT's table; the local kind takes every path that no other kind
// takes.
#ifndef RSXLIB_LOCAL_PORT_H
#define RSXLIB_LOCAL_PORT_H

#include "handle/port_kind.h"

// The kind of a local port: takes every path; its open takes the lock
// when the options ask for it, resolves the path to its device node and
// opens that.
extern const PortKind LOCAL_PORT;

#endif
