// Opening rsxterm's port with the settings of the command line: at the
// start, and again when a port that was gone has come back.
#ifndef RSXLIB_TOOLS_PORT_OPEN_H
#define RSXLIB_TOOLS_PORT_OPEN_H

#include "port_choice.h"
#include "rsxlib.h"
#include "term_options.h"

enum open_outcome {
    OPEN_DONE,    // open and set up
    OPEN_LOCKED,  // another live process holds the port's lock
    OPEN_FAILED,  // the port cannot be opened, or refuses the settings
};

// Opens the port (taking its lock unless the options say not to), sets
// speed, format and flow control, and raises DTR and RTS (RTS stays with
// the flow control under rts-cts). Unless `quiet`, a failure is said on
// standard error: "<name> is in use by process <pid> (<command>)" for a
// lock, else what could not be done. A network port is opened with the
// library's report lines, which tell why it failed. The port is opened to
// read and write at once (RSX_OPT_IMMEDIATE_READ): no call on it waits
// for data.
open_outcome openPort(port_target &target, const term_options &options, bool quiet, rsx_handle **port);

#endif
