// termios2 gives any speed in bit/s; its header cannot meet <termios.h>,
// which is why this is a file of its own.
#include "line_readback.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <sys/ioctl.h>

bool readLineSettings(int fd, LineReadback *line)
{
    termios2 settings{};
    if (ioctl(fd, TCGETS2, &settings) != 0)
        return false;
    line->inputSpeed = settings.c_ispeed;
    line->outputSpeed = settings.c_ospeed;
    line->twoStopBits = (settings.c_cflag & CSTOPB) != 0;
    line->hardwareFlow = (settings.c_cflag & CRTSCTS) != 0;
    line->softwareFlow = (settings.c_iflag & (IXON | IXOFF)) == (IXON | IXOFF);
    return true;
}
