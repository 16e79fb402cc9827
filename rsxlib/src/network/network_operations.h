// The operations of a port on another machine, one for each entry of its
// table (network_connection.cpp); each as its entry in
// handle/port_kind.h says.
#ifndef RSXLIB_NETWORK_OPERATIONS_H
#define RSXLIB_NETWORK_OPERATIONS_H

#include "rsxlib.h"

#include <cstddef>
#include <sys/types.h>

int netClosePort(rsx_handle *handle);

// After the checks: the speed and size indexes are valid and stored.
int netSetParameters(rsx_handle *handle, int speed, int size, int parity);
// After the checks: the stop-bit count is 1 or 2, the line configured.
int netSetStopbits(rsx_handle *handle, int stops);
// After the checks: the time-out stored, the line configured.
int netSetTimeouts(rsx_handle *handle, int tenths);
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

// Reads what the socket has now; true when the port has data for the
// caller or its connection has ended (a read then tells).
bool netInputReady(rsx_handle *handle);

#endif
