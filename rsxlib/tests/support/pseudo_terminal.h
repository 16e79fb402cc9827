// Pseudo-terminals stand in for serial ports in the tests: the library
// opens the slave side, the test talks through the master side.
#ifndef RSXLIB_TEST_PSEUDO_TERMINAL_H
#define RSXLIB_TEST_PSEUDO_TERMINAL_H

#include <string>

struct PseudoTerminal {
    int master = -1;
    char slave[64] = {};
};

// Opens a new pseudo-terminal; false when the system has none to give.
bool openPseudoTerminal(PseudoTerminal *terminal);
void closePseudoTerminal(PseudoTerminal *terminal);

// Sends bytes to the port from the far end.
void feedPort(const PseudoTerminal &terminal, const std::string &bytes);
// Collects what the port sent until `count` bytes have come or
// `milliseconds` have passed without more.
std::string collectFromPort(const PseudoTerminal &terminal, size_t count, int milliseconds = 1000);

#endif
