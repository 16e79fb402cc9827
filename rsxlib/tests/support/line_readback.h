// What a pseudo-terminal's line settings are now, read through its master
// (the kernel answers with the slave's settings), with the speed in bit/s.
#ifndef RSXLIB_TEST_LINE_READBACK_H
#define RSXLIB_TEST_LINE_READBACK_H

struct LineReadback {
    unsigned long inputSpeed = 0;
    unsigned long outputSpeed = 0;
    bool twoStopBits = false;
    bool hardwareFlow = false;  // CRTSCTS
    bool softwareFlow = false;  // IXON and IXOFF
};

// False when the settings cannot be read.
bool readLineSettings(int fd, LineReadback *line);

#endif
