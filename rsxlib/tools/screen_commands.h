// The escape commands on what is sent and shown: the character and line
// delays typed after `c' and `l' (delay_entry.h), the hex view turned on
// and off with `v', and the line that `i' adds about them.
#ifndef RSXLIB_TOOLS_SCREEN_COMMANDS_H
#define RSXLIB_TOOLS_SCREEN_COMMANDS_H

#include "term_session.h"

#include <cstddef>

// Begins typing the line delay (`line') or the character delay.
void startDelayEntry(term_session &session, bool line);
// A key while a delay is typed, its `length` bytes (a key of several
// bytes, an arrow's escape sequence, is refused whole); the session's
// keys go back to KEYS_PLAIN at Enter and Esc.
void takeDelayKey(term_session &session, const unsigned char *key, size_t length);
void toggleHexView(term_session &session);
// The delays, what Enter sends, the timestamps, lone LF and the hex view.
void sayScreenState(const term_session &session);

#endif
