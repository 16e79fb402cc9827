// Runs rsxWrite and rsxRead once each between marker calls, so that a
// system call trace shows exactly what each of them asks of the kernel.
// Argument: "plain" or "sync" (RSX_OPT_SYNC_WRITE).
#include "rsxlib.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
void mark(const char *name)
{
    access(name, F_OK); // fails; only seen in the trace
}
}

int main(int argc, char **argv)
{
    bool sync = argc > 1 && std::strcmp(argv[1], "sync") == 0;
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        return 2;
    rsx_handle *port = rsxOpenPort(ptsname(master), sync ? RSX_OPT_SYNC_WRITE : 0);
    if (port == nullptr)
        return 2;
    char buffer[16];
    if (write(master, "xyz", 3) != 3)
        return 2;

    mark("/rsxlib-probe/write-begin");
    ssize_t written = rsxWrite(port, "abc", 3);
    mark("/rsxlib-probe/write-end");
    mark("/rsxlib-probe/read-begin");
    ssize_t got = rsxRead(port, buffer, sizeof buffer);
    mark("/rsxlib-probe/read-end");

    rsxClosePort(port);
    close(master);
    return written == 3 && got > 0 ? 0 : 1;
}
