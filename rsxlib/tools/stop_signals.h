// The signals that end a session (SIGTERM, SIGHUP, SIGINT, SIGQUIT): they
// are blocked except while the session waits, and caught, so that the
// session ends through its one way out (terminal restored, lock removed)
// instead of dying where it stands. SIGPIPE is ignored: a closed output
// is a failed write.
#ifndef RSXLIB_TOOLS_STOP_SIGNALS_H
#define RSXLIB_TOOLS_STOP_SIGNALS_H

#include <csignal>

// Installs the handlers and blocks the signals; `waitMask` receives the
// mask to wait with (the signals let through).
void catchStopSignals(sigset_t *waitMask);
// Handles the stop signals that wait blocked. A wait with the signals let
// through (ppoll) that finds a descriptor ready at once returns without
// handling them, so a port that is always ready would keep them waiting
// for ever: called after every such wait.
void takeStopSignals();
// The signal that asked the session to end, or 0.
int stopSignal();
// Whether one of the signals waits, blocked, to end the session (for work
// that runs outside the session's wait, such as a file transfer).
bool stopSignalWaiting();

#endif
