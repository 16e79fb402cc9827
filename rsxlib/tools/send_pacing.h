// What goes to the port when the user asks for delays: a character delay
// between any two bytes and a line delay after each line's end, for
// boards whose input keeps up with a person typing but not with a paste.
// Bytes then wait in a queue here and leave when they are due; the pump
// waits for the next one's time among its other waits (keys, the port,
// signals), so the escape commands and the signals act while a paste is
// still going out, and quitting drops what is still queued.
//
// A line ends with LF, with CR LF, or with a CR that no LF follows; the
// first byte after a line's end leaves the line delay after that end's
// last byte, any other byte the character delay after the one before
// (the longer of the two where both apply). The delays count from when
// a byte was handed to the port, which is when a pseudo-terminal's far
// side can read it.
#ifndef RSXLIB_TOOLS_SEND_PACING_H
#define RSXLIB_TOOLS_SEND_PACING_H

#include <cstddef>

// A paste of this size is taken at once, so the keys typed after it are
// read while it goes out.
constexpr size_t PACING_QUEUE_SIZE = 256 * 1024;

struct send_pacing {
    long long charDelayUs;
    long long lineDelayUs;
    long long lastSentUs;     // monotonic: when the last byte left
    bool sentAny;             // and there was one
    unsigned char lastByte;
    size_t head;              // the oldest queued byte
    size_t count;             // queued bytes
    unsigned char queue[PACING_QUEUE_SIZE];
};

// The clock of the delays: CLOCK_MONOTONIC, in microseconds.
long long pacingNow();

void startPacing(send_pacing &pacing, long long charDelayUs, long long lineDelayUs);
// Whether bytes to the port go through the queue: a delay is set or
// bytes still wait.
bool pacingOn(const send_pacing &pacing);
size_t pacingRoom(const send_pacing &pacing);
// Queues as many of the bytes as there is room for; returns how many.
size_t queueBytes(send_pacing &pacing, const unsigned char *bytes, size_t count);
// The monotonic time (microseconds) at which the next byte may leave, or
// -1 when none waits.
long long nextDue(const send_pacing &pacing);
// Takes the bytes that may leave at `nowUs` (at most `room`) out of the
// queue into `out`, as sent at `nowUs`; returns how many.
size_t takeDue(send_pacing &pacing, long long nowUs, unsigned char *out, size_t room);
// Forgets the queued bytes.
void dropQueued(send_pacing &pacing);

#endif
