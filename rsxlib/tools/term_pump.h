// The pump of a session: bytes from standard input go to the port, bytes
// from the port go to standard output (and the log), unchanged, until the
// session ends. Interactive sessions take the keyboard through the escape
// commands; scripted ones (standard input not a terminal) end once their
// input has ended and the port has been quiet for the --quiet-exit time.
#ifndef RSXLIB_TOOLS_TERM_PUMP_H
#define RSXLIB_TOOLS_TERM_PUMP_H

#include "term_session.h"

#include <csignal>

// Runs the session on its open port; `waitMask` is the signal mask to wait
// with (stop_signals.h). Returns the exit status: EXIT_DONE, EXIT_FAILED,
// EXIT_GONE, or 128 and the number of the signal that ended it.
int runSession(term_session &session, const sigset_t &waitMask);

// Bytes the port sent, to the log and the screen (as the session shows
// them); standard output that takes nothing ends the session (status 1).
void passReceived(term_session &session, const unsigned char *bytes, size_t count);

#endif
