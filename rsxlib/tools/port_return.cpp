/*
 * Moves a session between having a port and having none: session.port is null from portGone()
 * until lookForPort() succeeds, and without reconnect the status is set to EXIT_GONE instead of
 * announcing a wait.
 */
#include "port_return.h"

#include "port_open.h"
#include "term_notice.h"

#include <unistd.h>

void portGone(term_session &session)
{
    rsxClosePort(session.port);
    session.port = nullptr;
    noticeBegin();
    noticeShown(session.target.name);
    if (!session.settings.reconnect) {
        noticeText(" is gone");
        noticeEnd();
        session.status = EXIT_GONE;
        return;
    }
    noticeText(" is gone; waiting for ");
    noticeShown(session.target.path);
    noticeText(" to come back");
    if (session.interactive) {
        char escape[8];
        escapeName(session.settings.escape, escape);
        noticeText(" (");
        noticeText(escape);
        noticeText(" q gives up)");
    }
    noticeEnd();
}

void lookForPort(term_session &session)
{
    if (!session.target.network && access(session.target.path, F_OK) != 0)
        return;
    // Quiet, since this is tried repeatedly; a failed openPort() leaves the port null for the next
    // try.
    if (openPort(session.target, session.settings, true, &session.port) != OPEN_DONE)
        return;
    // openPort() has set up the modem lines anew, so the session's record of them starts over too.
    session.dtr = 1;
    session.rts = 1;
    noticeBegin();
    noticeShown(session.target.name);
    noticeText(" is back");
    noticeEnd();
}
