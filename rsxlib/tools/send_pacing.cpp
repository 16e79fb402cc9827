/*
 * Holds bytes for the port in a ring buffer and lets them go by the clock. queueBytes() adds
 * behind the newest, nextDue() tells when the oldest may leave, and takeDue() removes what is due
 * and records the time and the byte, from which the next wait follows. startPacing() has to run
 * before the others.
 */
#include "send_pacing.h"

#include <time.h>

namespace {

constexpr unsigned char CR = '\r';
constexpr unsigned char LF = '\n';

// How long after the last byte `next` may leave.
long long waitBefore(const send_pacing &pacing, unsigned char next)
{
    // After a CR the next byte decides: a LF belongs to the same line end and waits the character
    // delay, while an "a" starts a line.
    bool lineStart = pacing.lastByte == LF || (pacing.lastByte == CR && next != LF);
    if (lineStart && pacing.lineDelayUs > pacing.charDelayUs)
        return pacing.lineDelayUs;
    return pacing.charDelayUs;
}

} // namespace

long long pacingNow()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000LL + now.tv_nsec / 1000;
}

void startPacing(send_pacing &pacing, long long charDelayUs, long long lineDelayUs)
{
    pacing.charDelayUs = charDelayUs;
    pacing.lineDelayUs = lineDelayUs;
    pacing.lastSentUs = 0;
    pacing.sentAny = false;
    pacing.lastByte = 0;
    pacing.head = 0;
    pacing.count = 0;
}

bool pacingOn(const send_pacing &pacing)
{
    // Waiting bytes keep this true after both delays are set to 0, so newer bytes cannot overtake
    // them.
    return pacing.charDelayUs > 0 || pacing.lineDelayUs > 0 || pacing.count > 0;
}

size_t pacingRoom(const send_pacing &pacing)
{
    return PACING_QUEUE_SIZE - pacing.count;
}

size_t queueBytes(send_pacing &pacing, const unsigned char *bytes, size_t count)
{
    size_t taken = count < pacingRoom(pacing) ? count : pacingRoom(pacing);
    for (size_t index = 0; index < taken; ++index)
        pacing.queue[(pacing.head + pacing.count + index) % PACING_QUEUE_SIZE] = bytes[index];
    pacing.count += taken;
    return taken;
}

long long nextDue(const send_pacing &pacing)
{
    if (pacing.count == 0)
        return -1;
    // The first byte of a session has nothing to wait for; 0 is never later than the clock.
    if (!pacing.sentAny)
        return 0;
    return pacing.lastSentUs + waitBefore(pacing, pacing.queue[pacing.head]);
}

size_t takeDue(send_pacing &pacing, long long nowUs, unsigned char *out, size_t room)
{
    size_t taken = 0;
    // With a line delay alone, "ab\ncd" gives "ab\n" in one call, and "c" waits; a character delay
    // stops the loop after one byte.
    while (taken < room && pacing.count > 0 && nextDue(pacing) <= nowUs) {
        unsigned char byte = pacing.queue[pacing.head];
        out[taken++] = byte;
        pacing.head = (pacing.head + 1) % PACING_QUEUE_SIZE;
        --pacing.count;
        pacing.lastByte = byte;
        pacing.lastSentUs = nowUs;
        pacing.sentAny = true;
    }
    return taken;
}

void dropQueued(send_pacing &pacing)
{
    // The last byte and its time stay, so the next byte queued still keeps its delay.
    pacing.head = 0;
    pacing.count = 0;
}
