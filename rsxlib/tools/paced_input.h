// What is typed or piped in, on its way to the port: Enter's CR as
// --enter says (enter_mapping.h), then through the delays' queue
// (send_pacing.h) while delays apply or bytes still wait there, else
// straight to sendToPort() and the port's queue (port_output.h). The pump asks how much input it may read and
// hands over the queued bytes when they are due.
#ifndef RSXLIB_TOOLS_PACED_INPUT_H
#define RSXLIB_TOOLS_PACED_INPUT_H

#include "term_session.h"

#include <cstddef>

// Bytes piped in (scripted use), or keys whose Enter is already mapped.
void sendPaced(term_session &session, const unsigned char *bytes, size_t count);
// Plain keys: Enter as --enter says, then as sendPaced().
void sendKeys(term_session &session, const unsigned char *keys, size_t count);
// How many bytes of input may be read now: all of a read while nothing is
// held back, else what the queue has room for even when each byte is a
// CR that becomes two.
size_t inputRoom(const term_session &session, size_t most);
// Hands the queued bytes that are due to the port's queue once the port
// has taken what was there (drops them all while the port is gone);
// returns when the next one is (CLOCK_MONOTONIC microseconds), or -1 when
// none waits or the port's queue is not empty yet.
long long sendDueBytes(term_session &session);

#endif
