// Finds the C library's own definition of a function that this stand-in
// interposes.
#ifndef SERIAL_SIM_REAL_CALL_H
#define SERIAL_SIM_REAL_CALL_H

#include <dlfcn.h>

template <typename Function>
Function realCall(Function &cached, const char *name)
{
    if (cached == nullptr)
        cached = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
    return cached;
}

#endif
