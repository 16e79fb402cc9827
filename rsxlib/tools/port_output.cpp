#include "port_output.h"

#include "port_return.h"
#include "steady_clock.h"
#include "stop_signals.h"
#include "term_notice.h"
#include "term_session.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <time.h>

namespace {

// The most written to a local port at once; its descriptor takes what fits.
constexpr size_t LOCAL_PIECE = 4096;
// The most written to a network port per wake-up: the library sends a
// write whole, and a socket that wakes its poll for writing has room for
// this much (escaped, twice as many bytes) with plenty to spare.
constexpr size_t NETWORK_PIECE = 1024;
constexpr long long END_WAIT_MS = 500;
constexpr long long END_LOOK_MS = 20;

void sayWriteFailed(term_session &session, int error)
{
    noticeBegin();
    noticeShown(session.target.name);
    noticeText(": writing failed: ");
    noticeText(std::strerror(error));
    noticeEnd();
    session.status = EXIT_FAILED;
}

// One write of at most `limit` bytes; false when the port took nothing now
// (or the session ended).
bool writePiece(term_session &session, size_t limit)
{
    port_output &output = session.output;
    size_t count = outputWaiting(output);
    if (count > limit)
        count = limit;
    errno = 0;
    ssize_t written = rsxWrite(session.port, output.bytes + output.start, count);
    if (written > 0) {
        output.start += static_cast<size_t>(written);
        if (output.start == output.end)
            dropOutput(output);
        return true;
    }
    int error = errno;
    if (written < 0 && (error == EAGAIN || error == EWOULDBLOCK || error == EINTR))
        return false;
    if (error == EIO || error == ENXIO || error == ENODEV) {
        dropOutput(output);
        portGone(session);
    } else {
        dropOutput(output);
        sayWriteFailed(session, error != 0 ? error : EIO);
    }
    return false;
}

} // namespace

bool stillSending(term_session &session)
{
    if (session.port == nullptr)
        return false;
    return outputWaiting(session.output) > 0 || (!session.target.network && rsxPendingOutput(session.port) > 0);
}

size_t outputRoom(const port_output &output)
{
    return PORT_OUTPUT_SIZE - (output.end - output.start);
}

size_t outputWaiting(const port_output &output)
{
    return output.end - output.start;
}

void dropOutput(port_output &output)
{
    output.start = 0;
    output.end = 0;
}

void sendToPort(term_session &session, const unsigned char *bytes, size_t count)
{
    if (session.port == nullptr || count == 0)
        return;
    port_output &output = session.output;
    if (PORT_OUTPUT_SIZE - output.end < count) {
        std::memmove(output.bytes, output.bytes + output.start, output.end - output.start);
        output.end -= output.start;
        output.start = 0;
    }
    // The pump reads no more than there is room for.
    if (count > PORT_OUTPUT_SIZE - output.end)
        count = PORT_OUTPUT_SIZE - output.end;
    std::memcpy(output.bytes + output.end, bytes, count);
    output.end += count;
}

void sendWaiting(term_session &session)
{
    if (session.target.network) {
        if (session.port != nullptr && outputWaiting(session.output) > 0)
            writePiece(session, NETWORK_PIECE);
        return;
    }
    while (session.port != nullptr && outputWaiting(session.output) > 0 && writePiece(session, LOCAL_PIECE)) {
    }
}

void endOutput(term_session &session, const sigset_t &waitMask, bool hurry)
{
    long long deadline = nowMs() + END_WAIT_MS;
    while (!hurry && stillSending(session)) {
        long long left = deadline - nowMs();
        if (left <= 0)
            break;
        if (left > END_LOOK_MS)
            left = END_LOOK_MS;
        pollfd wait = {rsxQueryFileHandle(session.port), POLLOUT, 0};
        timespec pause = {0, static_cast<long>(left) * 1000000L};
        if (ppoll(&wait, outputWaiting(session.output) > 0 ? 1 : 0, &pause, &waitMask) > 0) {
            // The session's status is decided: a failure now only ends the wait.
            int decided = session.status;
            sendWaiting(session);
            session.status = decided;
        }
        if (stopSignal() != 0)
            break;
    }
    dropOutput(session.output);
    if (session.port != nullptr && !session.target.network && rsxPendingOutput(session.port) > 0)
        rsxFlushTxQueue(session.port);
}
