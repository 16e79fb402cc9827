// rsxports' table: a header line, then one line per device.
#ifndef RSXLIB_TOOLS_PORT_TABLE_H
#define RSXLIB_TOOLS_PORT_TABLE_H

#include "rsxlib.h"

#include <cstdio>

// Prints the devices as a table whose columns are as wide as their widest
// cell, two blanks apart. Cells are shown as the tool set shows texts from
// outside (shown_text.h): control characters as \xHH, a backslash as \\,
// bytes that are no UTF-8 as '?'; "-" stands for an empty cell.
void printTable(std::FILE *out, const rsx_port_info *ports, int count);

#endif
