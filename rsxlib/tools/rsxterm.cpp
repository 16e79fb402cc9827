// rsxterm: the console of a board on a serial port, from the command
// line. Interactive on a terminal (raw mode, escape commands), scripted
// when standard input is not one. Exit statuses in term_session.h.
//
// Every way out of a session passes through the end of main(): the
// signals that end it are caught (stop_signals.h), a port that is gone
// ends the pump with a status, and nothing here ends the process
// elsewhere. So the terminal gets its settings back, the log is closed and
// the port's lock is removed whichever way the session ends.
#include "escape_commands.h"
#include "file_transfer.h"
#include "port_choice.h"
#include "port_open.h"
#include "port_output.h"
#include "raw_terminal.h"
#include "standard_streams.h"
#include "stop_signals.h"
#include "term_notice.h"
#include "term_options.h"
#include "term_pump.h"
#include "term_session.h"

#include <cstdio>
#include <unistd.h>

namespace {

int exitStatusOf(open_outcome outcome)
{
    return outcome == OPEN_LOCKED ? EXIT_LOCKED : EXIT_FAILED;
}

} // namespace

int main(int argc, char **argv)
{
    static term_session session; // with its send queue, too large for the stack
    switch (readOptions(argc, argv, session.settings)) {
    case OPTIONS_HELP:
        std::fputs(TERM_HELP, stdout);
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? EXIT_DONE : EXIT_USAGE;
    case OPTIONS_WRONG:
        return EXIT_USAGE;
    case OPTIONS_RUN:
        break;
    }
    if (!holdStandardStreams())
        return EXIT_FAILED;
    if (!choosePort(session.settings.port, session.target))
        return EXIT_USAGE;

    sigset_t waitMask;
    catchStopSignals(&waitMask);
    open_outcome opened = openPort(session.target, session.settings, false, &session.port);
    if (opened != OPEN_DONE)
        return exitStatusOf(opened);
    session.dtr = 1;
    session.rts = 1;
    session.status = RUNNING;
    session.keys = KEYS_PLAIN;
    session.interactive = isatty(STDIN_FILENO) == 1;
    // The screen's transforms apply to a terminal alone: output into a
    // pipe or a file stays the port's bytes.
    session.screenIsTerminal = isatty(STDOUT_FILENO) == 1;
    const term_options &chosen = session.settings;
    const stamp_time start = stampNow();
    startScreen(session.screen, startStamps(session.screenIsTerminal ? chosen.stampKinds : 0, start),
                session.screenIsTerminal && chosen.lfNewline, session.screenIsTerminal && chosen.hex);
    startOut(session.screenOut, STDOUT_FILENO);
    startPacing(session.pacing, chosen.charDelayUs, chosen.lineDelayUs);

    int status = EXIT_FAILED;
    raw_terminal terminal = {-1, {}};
    if (openLog(session.log, chosen.logPath, startStamps(chosen.stampKinds, start))) {
        if (session.interactive) {
            enterRawMode(terminal, STDIN_FILENO);
            sayWelcome(session);
        }
        // A file to send at start; in scripted use the session does not
        // go on after a transfer that failed (unless a signal stopped it:
        // the session's wait takes the signal and ends with it).
        if (session.settings.sendPath != nullptr &&
            !transferFile(session, session.settings.protocol, session.settings.sendPath) && !session.interactive &&
            !stopSignalWaiting())
            session.status = EXIT_FAILED;
        status = session.status == RUNNING ? runSession(session, waitMask) : session.status;
        endOutput(session, waitMask, stopSignal() != 0);
        leaveRawMode(terminal);
        closeLog(session.log);
    }
    if (session.port != nullptr)
        rsxClosePort(session.port);
    return status;
}
