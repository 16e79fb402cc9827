// The log of a session (--log): what the port sends, byte for byte,
// appended to a file. With --timestamps each line of the log begins with
// the marks of line_stamp.h, by default the local time at which its first
// byte came, "[2026-12-18 01:45:07.250] "; the bytes themselves stay as
// they were sent.
#ifndef RSXLIB_TOOLS_SESSION_LOG_H
#define RSXLIB_TOOLS_SESSION_LOG_H

#include "line_stamp.h"

#include <cstddef>

struct session_log {
    int fd;            // -1 without a log
    line_stamps stamps; // kinds 0: no marks
    bool atLineStart;  // the next byte begins a line
};

// Opens `path` for appending (made with mode 0666 less the umask when
// missing); false after saying why it cannot be opened. A null path gives
// a session without log. `stamps` are the marks of its lines. The open
// never waits: a FIFO that no process reads is refused. A symbolic link as
// the log's own name, in a sticky folder that everyone may write to
// (/tmp), is followed only when it belongs to the caller or to the
// folder's owner, as the kernel's protected-links rule does where it is on.
bool openLog(session_log &log, const char *path, const line_stamps &stamps);
// Logs bytes that came from the port at `at`; false when the log cannot
// be written, also when it cannot take them at once (a FIFO whose reader
// lags): said once on standard error, the log is then closed.
bool logReceived(session_log &log, const unsigned char *bytes, size_t count, const stamp_time &at);
void closeLog(session_log &log);

#endif
