// Bytes on their way to the port. Typed or piped in, they wait in the
// session's queue until the port takes them, and the pump writes only what
// the port takes at once: a local port's descriptor is non-blocking, and a
// network port gets a small piece each time its socket has room. So a
// board that reads nothing, a line held by flow control or a server that
// stops reading holds up the bytes, never the session: the screen, the
// escape commands and the signals that end it stay live. While the queue
// is full the pump reads no more input, so a paste waits where it came
// from instead of growing here.
#ifndef RSXLIB_TOOLS_PORT_OUTPUT_H
#define RSXLIB_TOOLS_PORT_OUTPUT_H

#include <csignal>
#include <cstddef>

constexpr size_t PORT_OUTPUT_SIZE = 65536;

struct port_output {
    unsigned char bytes[PORT_OUTPUT_SIZE];
    size_t start;  // the first byte not yet taken by the port
    size_t end;    // the end of the bytes waiting
};

struct term_session;

// Room for more bytes, and the bytes waiting.
size_t outputRoom(const port_output &output);
size_t outputWaiting(const port_output &output);
// Forgets the bytes waiting.
void dropOutput(port_output &output);

// Writes what the port takes now of the bytes waiting: to a local port
// at any time, to a network port only when its socket has just been found
// writable (poll's POLLOUT), since the library sends a write whole. A port that is gone
// is handed to portGone() (the bytes are dropped); another failure ends
// the session with EXIT_FAILED.
void sendWaiting(term_session &session);

// Whether bytes for the port are still on their way: in the queue, or in a
// local port's output queue (a network port's socket counts bytes the
// server has not yet acknowledged: not waited for).
bool stillSending(term_session &session);

// The end of a session. Unless `hurry` (a signal ends it), the bytes
// waiting and the port's own output queue get at most half a second to
// leave, the signals let through meanwhile. Then what a local port has
// still not sent is discarded, so that closing it does not wait for a line
// that moves nothing.
void endOutput(term_session &session, const sigset_t &waitMask, bool hurry);

#endif
