// The kinds of port the library knows, and which kind a path or a handle
// is.
#ifndef RSXLIB_PORT_KINDS_H
#define RSXLIB_PORT_KINDS_H

#include "handle/port_kind.h"
#include "rsxlib.h"

// The kind that takes `path` (not null).
const PortKind *kindOfPath(const char *path);

// The table of the handle's kind (not null), told by its device_path.
inline const PortOperations *operationsOf(const rsx_handle *handle)
{
    return kindOfPath(handle->device_path)->operations;
}

#endif
