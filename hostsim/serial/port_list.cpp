// The kernel's list of serial ports, served from a fixture file.
#include "serial_sim.h"

#include "real_call.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char *PORT_LIST = "/proc/tty/driver/serial";
char fixturePath[4096];
bool serving = false;

using FopenFunction = std::FILE *(*)(const char *, const char *);
FopenFunction realFopen = nullptr;
FopenFunction realFopen64 = nullptr;

const char *servedPath(const char *path)
{
    return serving && path != nullptr && std::strcmp(path, PORT_LIST) == 0 ? fixturePath : path;
}

} // namespace

void serialsim_port_list_serve(const char *fixture)
{
    serving = fixture != nullptr;
    if (serving)
        std::snprintf(fixturePath, sizeof fixturePath, "%s", fixture);
}

extern "C" std::FILE *fopen(const char *path, const char *mode)
{
    return realCall(realFopen, "fopen")(servedPath(path), mode);
}

// What code built with 64-bit file offsets calls on 32-bit targets.
extern "C" std::FILE *fopen64(const char *path, const char *mode)
{
    return realCall(realFopen64, "fopen64")(servedPath(path), mode);
}
