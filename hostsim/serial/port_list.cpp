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

} // namespace

void serialsim_port_list_serve(const char *fixture)
{
    serving = fixture != nullptr;
    if (serving)
        std::snprintf(fixturePath, sizeof fixturePath, "%s", fixture);
}

extern "C" std::FILE *fopen(const char *path, const char *mode)
{
    if (serving && path != nullptr && std::strcmp(path, PORT_LIST) == 0)
        path = fixturePath;
    return realCall(realFopen, "fopen")(path, mode);
}
