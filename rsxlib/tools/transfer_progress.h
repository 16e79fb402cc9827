// The lines a file transfer shows on standard error: one when it begins,
// a progress line while it runs (bytes, percent, rate, time left) and one
// with the result. On a terminal the progress line is rewritten in place
// at most four times a second; elsewhere (a script's log) each update is a
// line of its own, at most one a second.
#ifndef RSXLIB_TOOLS_TRANSFER_PROGRESS_H
#define RSXLIB_TOOLS_TRANSFER_PROGRESS_H

#include "file_send.h"

#include <cstddef>
#include <cstdint>

struct transfer_progress {
    const char *name;      // the file as the user named it
    const char *protocol;  // its protocol's name
    uint64_t size;
    bool inPlace;          // rewrite the line (standard error is a terminal)
    long long startMs;     // when the receiver asked for the first block; -1 before
    long long shownMs;     // when the line was last written
    size_t shownLength;    // the length of the line in place, to blank out
};

// "rsxterm: sending NAME (SIZE bytes) with PROTOCOL".
void beginProgress(transfer_progress &progress, const char *name, send_protocol protocol, uint64_t size,
                   bool inPlace);
// The receiver has `done` bytes at `nowMs`.
void showProgress(transfer_progress &progress, uint64_t done, long long nowMs);
// The result's line.
void endProgress(transfer_progress &progress, const send_result &result, long long nowMs);

#endif
