// The library's one report routine: every failure line goes through here.
#ifndef RSXLIB_REPORT_H
#define RSXLIB_REPORT_H

#include "rsxlib.h"

// Prints the failure line for `operation` and `code` to standard error:
// always for a null handle (line without handle), and for a handle only when
// its options contain RSX_OPT_REPORT. Never changes the handle.
void reportFailure(const rsx_handle *handle, int code, const char *operation);

// A failure on a handle: stores `code` in last_error, reports it as above
// and returns it.
int recordFailure(rsx_handle *handle, int code, const char *operation);

#endif
