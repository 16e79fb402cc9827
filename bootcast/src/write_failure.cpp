/*
 * Prints the write error and returns its status in one call.
 */
#include "write_failure.h"

#include <cstdio>

int report_write_failure()
{
    std::fputs("ERROR: Couldn't write to the output file!", stdout);
    return -2;
}
