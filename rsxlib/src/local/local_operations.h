// The operations of a local port, one for each entry of its table
// (local_port.cpp); each as its entry in handle/port_kind.h says.
#ifndef RSXLIB_LOCAL_OPERATIONS_H
#define RSXLIB_LOCAL_OPERATIONS_H

#include "rsxlib.h"

#include <cstddef>
#include <sys/types.h>

// speed and size index tables directly, so callers must pass 0 to 17 and 0 to 3.
int localSetParameters(rsx_handle *handle, int speed, int size, int parity);
int localSetStopbits(rsx_handle *handle, int stops);
int localSetTimeouts(rsx_handle *handle, int tenths);
// For 100000 bit/s, a line rate from 97000 to 103000 is kept; otherwise the old settings are
// written back.
int localSetSpeed(rsx_handle *handle, long bitsPerSecond);
long localGetSpeed(rsx_handle *handle);
int localSetFlowControl(rsx_handle *handle, int flow);
int localSendBreak(rsx_handle *handle, int milliseconds);

ssize_t localWrite(rsx_handle *handle, const void *data, size_t count, const char *operation,
                   bool waitSent);
ssize_t localRead(rsx_handle *handle, void *data, size_t count);
// size must be at least 1, since size - 1 is unsigned; a time-out returns the bytes stored so far.
int localGets(rsx_handle *handle, char *buffer, unsigned int size);
int localHaveData(rsx_handle *handle);
int localPendingOutput(rsx_handle *handle);
int localFlushTxQueue(rsx_handle *handle);
int localFlushRxQueue(rsx_handle *handle);

// Stores 3 or 2 for CTS, where localGetDSR stores 1 or 0.
int localGetCTS(rsx_handle *handle, int *state);
int localGetDSR(rsx_handle *handle, int *state);
int localSetRTS(rsx_handle *handle, int on);
int localSetDTR(rsx_handle *handle, int on);

#endif
