// Ports on another machine, reached through a terminal server with the
// COM port control option (RFC 2217): the public calls on such a port.
// Each public call that takes a handle hands a network port to its
// counterpart here, right after its null-handle check, or after the checks
// of its arguments that hold for every port (which the counterpart then
// does not repeat).
#ifndef RSXLIB_NETWORK_PORT_H
#define RSXLIB_NETWORK_PORT_H

#include "rsxlib.h"

#include <sys/types.h>

// True for a handle that rsxOpenPort opened on a network address: its
// device_path starts with the address's scheme, which no local port's can
// (every such path is taken as a network address).
bool isNetworkPort(const rsx_handle *handle);

rsx_handle *netOpenPort(const char *path, uint32_t options);
int netClosePort(rsx_handle *handle);

// After the checks: the speed and size indexes are valid and stored.
int netSetParameters(rsx_handle *handle, int speed, int size, int parity);
// After the checks: the stop-bit count is 1 or 2, the line configured.
int netSetStopbits(rsx_handle *handle, int stops);
// After the checks: the time-out stored, the line configured.
int netSetTimeouts(rsx_handle *handle);
// After the checks: a speed the library takes.
int netSetSpeed(rsx_handle *handle, long bitsPerSecond);
long netGetSpeed(rsx_handle *handle);
// After the checks: a known RSX_FLOW_ code.
int netSetFlowControl(rsx_handle *handle, int flow);
// After the checks: a length above 0.
int netSendBreak(rsx_handle *handle, int milliseconds);

// After the checks of `data`. `waitSent`: wait until the server has taken
// every byte (RSX_OPT_SYNC_WRITE).
ssize_t netWrite(rsx_handle *handle, const void *data, size_t count, const char *operation,
                 bool waitSent);
// After the checks of `data`.
ssize_t netRead(rsx_handle *handle, void *data, size_t count);
// After the checks of `buffer` and `size`.
int netGets(rsx_handle *handle, char *buffer, unsigned int size);
int netHaveData(rsx_handle *handle);
int netPendingOutput(rsx_handle *handle);
int netFlushTxQueue(rsx_handle *handle);
int netFlushRxQueue(rsx_handle *handle);

// After the checks: `state` not null, RTS and CTS not under hardware
// flow control.
int netGetCTS(rsx_handle *handle, int *state);
int netGetDSR(rsx_handle *handle, int *state);
int netSetRTS(rsx_handle *handle, int on);
int netSetDTR(rsx_handle *handle, int on);

// For rsxWaitPorts: reads what the socket has now; true when the port has
// data for the caller or its connection has ended (a read then tells).
bool netInputReady(rsx_handle *handle);

#endif
