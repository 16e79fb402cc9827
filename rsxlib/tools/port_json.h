// rsxports --json: the device list as one JSON document, laid out the
// same way every time, for scripts.
#ifndef RSXLIB_TOOLS_PORT_JSON_H
#define RSXLIB_TOOLS_PORT_JSON_H

#include "rsxlib.h"

#include <cstdio>

// Prints {"ports": [...]} with one object per device, keys in a fixed
// order, two blanks of indent per level, through the tool set's one JSON
// writer: control characters are escaped as \u00XX, bytes that are no
// UTF-8 become U+FFFD.
void printJson(std::FILE *out, const rsx_port_info *ports, int count);

#endif
