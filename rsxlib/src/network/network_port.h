// The network port: a port on another machine, reached through a terminal
// server with the COM port control option (RFC 2217).
//
// This part owns all the work on such a port: the address
// ("rfc2217://host:port", network_address.cpp), the Telnet codec and
// option negotiation (telnet_codec.cpp, telnet_options.cpp), the COM port
// control requests and replies (com_port_control.cpp), the stream on the
// socket both ways (network_stream.cpp), the connection, its open and
// close (network_connection.cpp), and the public calls' operations on it
// (network_port.cpp): NETWORK_PORT's table. It takes no lock file: the
// lock directory is a matter of the machine the port is on.
#ifndef RSXLIB_NETWORK_PORT_H
#define RSXLIB_NETWORK_PORT_H

#include "handle/port_kind.h"

// The kind of a port on another machine: takes the paths that are
// network addresses (isNetworkAddress); its open connects and asks for the
// options the port needs, and each way it can fail has its own code.
extern const PortKind NETWORK_PORT;

#endif
