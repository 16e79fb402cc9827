/*
 * Makes a terminal raw and restores it; `fd` is set only once tcsetattr() has succeeded, so
 * leaving after a failed enter does nothing.
 */
#include "raw_terminal.h"

#include "term_notice.h"

#include <unistd.h>

bool enterRawMode(raw_terminal &terminal, int fd)
{
    terminal.fd = -1;
    if (tcgetattr(fd, &terminal.original) != 0)
        return false;
    termios raw = terminal.original;
    cfmakeraw(&raw);
    // read() returns as soon as one byte is there, without a timeout.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSADRAIN, &raw) != 0)
        return false;
    terminal.fd = fd;
    setRawLines(true);
    return true;
}

void leaveRawMode(raw_terminal &terminal)
{
    if (terminal.fd < 0)
        return;
    tcsetattr(terminal.fd, TCSADRAIN, &terminal.original);
    terminal.fd = -1;
    setRawLines(false);
}
