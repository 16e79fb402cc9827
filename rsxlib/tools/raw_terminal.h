// The user's terminal in raw mode for an interactive session: every key
// reaches the program as its byte (Ctrl-C and Ctrl-Z included) and every
// byte from the port reaches the screen unchanged. The settings found at
// the start are put back on every way out.
#ifndef RSXLIB_TOOLS_RAW_TERMINAL_H
#define RSXLIB_TOOLS_RAW_TERMINAL_H

#include <termios.h>

struct raw_terminal {
    int fd;           // -1 while the terminal is as it was found
    termios original; // the settings to put back
};

// Saves the settings of terminal `fd` and makes it raw; false when it
// cannot (then nothing changed).
bool enterRawMode(raw_terminal &terminal, int fd);
// Puts the saved settings back, once; nothing when not in raw mode.
void leaveRawMode(raw_terminal &terminal);

#endif
