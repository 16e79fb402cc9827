// A port that is gone (its adapter pulled out, its far side closed): the
// session says so and ends with EXIT_GONE, or, with --reconnect, waits for
// the same name to lead to a device again and opens it with the same
// settings and lock.
#ifndef RSXLIB_TOOLS_PORT_RETURN_H
#define RSXLIB_TOOLS_PORT_RETURN_H

#include "term_session.h"

// How often a port that is gone is looked for, in milliseconds.
constexpr int RETURN_LOOK_MS = 250;

// Closes the port that is gone (its lock removed) and says so.
void portGone(term_session &session);
// Tries once to open the port again; says so when it is back.
void lookForPort(term_session &session);

#endif
