// rsxterm's standard streams as it was started with them. A descriptor 0,
// 1 or 2 that the caller left closed is the next one that open(), socket()
// and their kind hand out: the port, a network port's socket or the log
// would take it, and what is meant for the screen would go to the board
// (the board's own output sent back to it), the lines meant for standard
// error into the port, or the keys be read from the port. So each closed
// one is held by /dev/null before anything is opened. A closed standard
// output is refused besides: the port's bytes would have nowhere to go.
#ifndef RSXLIB_TOOLS_STANDARD_STREAMS_H
#define RSXLIB_TOOLS_STANDARD_STREAMS_H

// Holds the closed standard streams with /dev/null; false when standard
// output was closed (after saying so) or one cannot be held.
bool holdStandardStreams();

#endif
