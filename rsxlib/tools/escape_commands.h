// The keyboard of an interactive session: keys go to the port as they
// are, except the escape key (Ctrl-] unless --escape chose another), which
// makes the next key a command:
//
//   q, x   quit                       b   send a break (250 ms)
//   p      pulse DTR (250 ms)         d   toggle DTR
//   r      toggle RTS                 s   change the speed (typed, Enter)
//   i      show settings and lines    f   send a file (protocol, path)
//   c      change the character delay l   change the line delay
//   v      toggle the hex view        h, ?  help
//   the escape key again: send it to the port
// Plain keys go out through paced_input.h (Enter as --enter says, the
// delays); the commands on delays and the screen are in
// screen_commands.h.
#ifndef RSXLIB_TOOLS_ESCAPE_COMMANDS_H
#define RSXLIB_TOOLS_ESCAPE_COMMANDS_H

#include "term_session.h"

#include <cstddef>

// Takes the bytes of one read from the keyboard.
void takeKeys(term_session &session, const unsigned char *bytes, size_t count);

// The one-line reminder shown when a session begins.
void sayWelcome(const term_session &session);

#endif
