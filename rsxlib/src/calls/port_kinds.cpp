// The list of the kinds of port, asked in its order: the first kind that
// takes a path is its kind. A local device takes every path, so it comes
// last; a network address is never a local path.
#include "calls/port_kinds.h"

#include "local/local_port.h"
#include "network/network_port.h"

namespace {

const PortKind *const KINDS[] = {&NETWORK_PORT, &LOCAL_PORT};

} // namespace

const PortKind *kindOfPath(const char *path)
{
    for (const PortKind *kind : KINDS) {
        if (kind->takesPath(path))
            return kind;
    }
    return &LOCAL_PORT;
}
