// Command line of busprobe: "D:s:d:b:lHOLC3" and the long options device,
// speed, delay, bpw, loop, cpha, cpol, lsb, cs-high and 3wire.
#ifndef SPITOOLS_BUSPROBE_OPTIONS_H
#define SPITOOLS_BUSPROBE_OPTIONS_H

#include "spi_access.h"

// The run's settings: /dev/spi0, mode 0, 8 bits, 500000 Hz, no delay
// until the options change them.
extern spi_settings settings;

// Reads the options into settings. An unknown option or a missing argument
// gets getopt_long's diagnostic, then the usage text on standard output,
// and ends the process with status 1.
void parse_opts(int argc, char *argv[]);

#endif
