// A serial line between two programs, each on a terminal of its own as on
// a real line: two pseudo-terminals whose master sides a thread joins,
// passing every byte on. For a noisy line the thread corrupts chosen bytes
// on their way from the first terminal to the second.
#ifndef RSXLIB_TEST_LINE_BETWEEN_H
#define RSXLIB_TEST_LINE_BETWEEN_H

#include "pseudo_terminal.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <thread>

struct LineBetween {
    PseudoTerminal near;  // the sender's side
    PseudoTerminal far;   // the receiver's side
    // Asked for each byte from near to far with its offset on the line;
    // may change it. Empty: the line is clean.
    std::function<void(size_t offset, unsigned char &byte)> noise;
    std::thread relay;
    std::atomic<bool> stopping{false};
    int nearSlave = -1; // kept open, so that a side not yet opened drops nothing
    int farSlave = -1;
};

// Opens both terminals (raw) and starts the relay; false when the system
// has no pseudo-terminals to give.
bool startLine(LineBetween *line);
// Stops the relay and closes both terminals.
void stopLine(LineBetween *line);

#endif
