// Which port rsxterm opens: PORT as given, a device's name as rsxports
// lists it, or, without PORT, the machine's one USB serial port.
#ifndef RSXLIB_TOOLS_PORT_CHOICE_H
#define RSXLIB_TOOLS_PORT_CHOICE_H

#include <climits>
#include <cstddef>

constexpr size_t PORT_NAME_SIZE = 64;

struct port_target {
    char path[PATH_MAX];        // what rsxOpenPort is given, again after the port came back
    char name[PORT_NAME_SIZE];  // how messages name the port: "ttyUSB0", "pts/3", the address;
                                // set by openPort(), each time
    bool network;               // an rfc2217:// address
};

// Fills the path of `target` from PORT (null: choose the one USB serial
// port); openPort() names it. Returns false after saying on standard error
// why no port was chosen: no such device name, or not exactly one USB
// serial port (then the candidates follow as rsxports' table).
bool choosePort(const char *given, port_target &target);

#endif
