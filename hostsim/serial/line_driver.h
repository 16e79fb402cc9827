// How the other interposed calls hand the terminal settings requests of a
// descriptor to the line driver stand-in (line_driver.cpp).
#ifndef SERIAL_SIM_LINE_DRIVER_H
#define SERIAL_SIM_LINE_DRIVER_H

#include <termios.h>

// Serves `request` on `fd` when a driver is attached there and the request
// is one of the settings requests (TCGETS, TCSETS, TCSETSW, TCSETSF and
// their termios2 forms): stores ioctl's result in `*result` and returns
// true. False for everything else, which goes on to the C library.
bool lineDriverRequest(int fd, unsigned long request, void *argument, int *result);

// The same for tcsetattr.
bool lineDriverSetattr(int fd, int when, const termios *settings, int *result);

#endif
