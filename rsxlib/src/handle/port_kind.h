// The seam between the public calls and the kinds of port.
//
// This part owns what every other part shares about a port and knows no
// kind of port: what a kind is (its test of a path, its open and the
// table of its operations), the start every open gives a handle
// (new_handle.cpp) and the one routine that prints report lines
// (report.cpp). The public calls (calls/) check their arguments once, for
// every kind of port, and then call through the table of the handle's
// kind; each kind of port (local/, network/) is one folder that fills one
// PortKind and keeps its own record behind the handle. The kind is told
// by the handle's device_path, which the open set from the path it took
// and nothing changes after, as the open told it: so the handle's public
// part alone finds the table, and a copy of that part (an rsx_handle of
// the caller's own) is served as its original. A third kind of port is
// one more folder with one PortKind, and one more entry in the list of
// kinds (calls/port_kinds.cpp).
#ifndef RSXLIB_PORT_KIND_H
#define RSXLIB_PORT_KIND_H

#include "rsxlib.h"

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

// What a kind of port does for the public calls. Each operation is called
// by the public call of its name, after that call's checks: the handle is
// not null, last_error is RSX_OK, and the arguments passed the checks the
// call's comment in rsxlib.h describes for every port. It returns the
// call's result, and stores and reports its failures under the call's
// name, as the call's comment says.
struct PortOperations {
    // Ends the port and frees its record.
    int (*close)(rsx_handle *handle);
    // The speed and size indexes are valid and stored in the handle.
    int (*setParameters)(rsx_handle *handle, int speed, int size, int parity);
    // 1 or 2 stop bits; the line configured.
    int (*setStopbits)(rsx_handle *handle, int stops);
    // A time-out above 0, stored in the handle; the line configured.
    int (*setTimeouts)(rsx_handle *handle, int tenths);
    // A speed the library takes.
    int (*setSpeed)(rsx_handle *handle, long bitsPerSecond);
    long (*getSpeed)(rsx_handle *handle);
    // A known RSX_FLOW_ code; the handle's option bits follow once this
    // returns RSX_OK.
    int (*setFlowControl)(rsx_handle *handle, int flow);
    // A length above 0.
    int (*sendBreak)(rsx_handle *handle, int milliseconds);

    // `data` not null; failures are those of `operation`. `waitSent`: wait
    // until every byte has left (RSX_OPT_SYNC_WRITE).
    ssize_t (*write)(rsx_handle *handle, const void *data, size_t count, const char *operation,
                     bool waitSent);
    // `data` not null.
    ssize_t (*read)(rsx_handle *handle, void *data, size_t count);
    // `buffer` not null, `size` at least 2.
    int (*gets)(rsx_handle *handle, char *buffer, unsigned int size);
    int (*haveData)(rsx_handle *handle);
    int (*pendingOutput)(rsx_handle *handle);
    int (*flushTxQueue)(rsx_handle *handle);
    int (*flushRxQueue)(rsx_handle *handle);

    // `state` not null; CTS and RTS not under hardware flow control.
    int (*getCTS)(rsx_handle *handle, int *state);
    int (*getDSR)(rsx_handle *handle, int *state);
    int (*setRTS)(rsx_handle *handle, int on);
    int (*setDTR)(rsx_handle *handle, int on);

    // For rsxWaitPorts, on a kind whose descriptor wakes a poll for more
    // than the caller's input: takes in what the descriptor holds now, and
    // tells whether the port has input for the caller (or has ended, which
    // a read then tells). Null for a kind whose descriptor is readable
    // exactly when it has input.
    bool (*inputReady)(rsx_handle *handle);
};

// The settings every open gives a port once it is reached, before the
// handle goes to the caller (made by the public calls, for every kind
// alike): RSX_OK, or the code of the failure, left in last_error.
using FirstSettings = int (*)(rsx_handle *handle);

// A kind of port.
struct PortKind {
    // Whether `path` (a path given to rsxOpenPort, or a handle's
    // device_path, its first 25 characters) names a port of this kind.
    bool (*takesPath)(const char *path);
    // rsxOpenPort on a path this kind takes: the handle, or null having
    // reported the failure under "rsxOpenPort" and left nothing behind.
    // The line gets `firstSettings` before the handle is returned.
    rsx_handle *(*open)(const char *path, uint32_t options, FirstSettings firstSettings);
    const PortOperations *operations;
};

#endif
