/*
 * Turns the stop signals into a number the session can read between waits. catchStopSignals() must
 * run first: its mask lets the signals through during a wait, takeStopSignals() delivers those
 * still pending afterwards, and stopSignal() reports the one last caught.
 */
#include "stop_signals.h"

namespace {

constexpr int STOP_SIGNALS[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

volatile sig_atomic_t caught = 0;

void remember(int signal)
{
    caught = signal;
}

} // namespace

void catchStopSignals(sigset_t *waitMask)
{
    sigset_t blocked;
    sigemptyset(&blocked);
    struct sigaction action = {};
    action.sa_handler = remember;
    sigemptyset(&action.sa_mask);
    for (int signal : STOP_SIGNALS) {
        sigaction(signal, &action, nullptr);
        sigaddset(&blocked, signal);
    }
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, nullptr);
    // The handlers are in place before the mask changes. waitMask receives the earlier mask, from
    // which the stop signals are then removed, so a wait lets them through even if they were
    // blocked at the start.
    sigprocmask(SIG_BLOCK, &blocked, waitMask);
    for (int signal : STOP_SIGNALS)
        sigdelset(waitMask, signal);
}

void takeStopSignals()
{
    sigset_t pending;
    if (sigpending(&pending) != 0)
        return;
    sigset_t stops;
    sigemptyset(&stops);
    bool any = false;
    for (int signal : STOP_SIGNALS) {
        sigaddset(&stops, signal);
        any = any || sigismember(&pending, signal) == 1;
    }
    if (!any)
        return;
    // Unblocked, a pending signal is handled before the call returns.
    sigset_t before;
    sigprocmask(SIG_UNBLOCK, &stops, &before);
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

int stopSignal()
{
    return caught;
}

bool stopSignalWaiting()
{
    sigset_t pending;
    if (sigpending(&pending) != 0)
        return false;
    for (int signal : STOP_SIGNALS)
        if (sigismember(&pending, signal) == 1)
            return true;
    return false;
}
