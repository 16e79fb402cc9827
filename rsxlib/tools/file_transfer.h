// Sending a file from an rsxterm session: the file is checked before
// anything goes to the port (a regular file that can be read, not larger
// than the protocol carries), then sent through the session's port with
// the progress on standard error. While it runs, Ctrl-C or the escape key
// (interactive) and the signals that end a session stop it with the
// protocol's cancel; the receiver's own text is not shown, what follows
// the transfer is.
#ifndef RSXLIB_TOOLS_FILE_TRANSFER_H
#define RSXLIB_TOOLS_FILE_TRANSFER_H

#include "file_send.h"
#include "term_session.h"

// Sends the file at `path`; true when the receiver has all of it.
bool transferFile(term_session &session, send_protocol protocol, const char *path);

#endif
