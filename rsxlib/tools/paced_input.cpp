#include "paced_input.h"

#include "enter_mapping.h"
#include "port_output.h"
#include "send_pacing.h"

namespace {
constexpr size_t PIECE = 512;
}

void sendPaced(term_session &session, const unsigned char *bytes, size_t count)
{
    if (pacingOn(session.pacing))
        queueBytes(session.pacing, bytes, count);
    else
        sendToPort(session, bytes, count);
}

void sendKeys(term_session &session, const unsigned char *keys, size_t count)
{
    unsigned char mapped[2 * PIECE];
    for (size_t at = 0; at < count; at += PIECE) {
        size_t piece = count - at < PIECE ? count - at : PIECE;
        sendPaced(session, mapped, mapEnter(session.settings.enter, keys + at, piece, mapped));
    }
}

size_t inputRoom(const term_session &session, size_t most)
{
    size_t room = pacingOn(session.pacing) ? pacingRoom(session.pacing) / 2 : outputRoom(session.output) / 2;
    return room < most ? room : most;
}

long long sendDueBytes(term_session &session)
{
    // Bytes for a port that is gone are dropped, as sendToPort() drops
    // them: none waits for a port that comes back.
    if (session.port == nullptr)
        dropQueued(session.pacing);
    if (session.port == nullptr || !pacingOn(session.pacing))
        return -1;
    // A delay counts from when the port took the byte before: none is
    // handed over while the port's queue still holds bytes, and the pump
    // waits for the port to take them, not for a time.
    if (outputWaiting(session.output) > 0)
        return -1;
    unsigned char due[PIECE];
    size_t count = takeDue(session.pacing, pacingNow(), due, sizeof due);
    if (count > 0)
        sendToPort(session, due, count);
    return nextDue(session.pacing);
}
