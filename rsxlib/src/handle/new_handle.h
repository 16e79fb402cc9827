// The start every open gives a port's handle, local or on another machine.
#ifndef RSXLIB_NEW_HANDLE_H
#define RSXLIB_NEW_HANDLE_H

#include "rsxlib.h"

#include <cstddef>
#include <cstdint>

// The read time-out, in tenths of a second, that every open sets.
constexpr int32_t DEFAULT_READ_TIMEOUT = 600;

// Allocates a port's record of `recordSize` bytes, zero-filled, whose
// first member is the handle, and starts the handle: no descriptor
// (port_fd -1), last_error RSX_OK, device_path the first 25 characters of
// `path`, no lock held, read_timeout DEFAULT_READ_TIMEOUT, not yet
// configured, options as given. Returns the handle, or null without
// memory, having printed the line without handle, code RSX_ERR_NO_MEMORY,
// "rsxOpenPort", when `options` hold RSX_OPT_REPORT. Free the record with
// std::free.
rsx_handle *newHandle(size_t recordSize, const char *path, uint32_t options);

#endif
