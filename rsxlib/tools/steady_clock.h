// rsxterm's clock for its waits and bounds: milliseconds on the monotonic
// clock, which no change of the wall clock moves.
#ifndef RSXLIB_TOOLS_STEADY_CLOCK_H
#define RSXLIB_TOOLS_STEADY_CLOCK_H

#include <time.h>

inline long long nowMs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

#endif
