// Writing a whole buffer to a descriptor, for the terminal and the log.
#ifndef RSXLIB_TOOLS_FULL_WRITE_H
#define RSXLIB_TOOLS_FULL_WRITE_H

#include <cstddef>

// Writes all `count` bytes, again after a short write or an interrupted
// one; false when a write fails (errno tells why) or writes nothing.
bool writeAll(int fd, const void *bytes, size_t count);

#endif
