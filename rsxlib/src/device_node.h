// The device node that a device path names: /dev/serial/by-id/usb-... and
// /dev/ttyUSB0 are two names of one adapter, and the port's lock and the
// open both go by the node, so that every name of a port shares one lock.
#ifndef RSXLIB_DEVICE_NODE_H
#define RSXLIB_DEVICE_NODE_H

#include <climits>

// Size of the buffer that resolveDeviceNode fills: the longest path the
// kernel takes, with its terminating zero.
constexpr int DEVICE_NODE_SIZE = PATH_MAX;

// Writes into `node` (DEVICE_NODE_SIZE bytes) the absolute path that
// `path` resolves to, every symbolic link on the way followed. A path that
// does not resolve (nothing there, a dangling link, a folder on the way
// that may not be searched) is copied as it stands: the device cannot be
// opened through it either. Returns false, with `node` empty, when `path`
// is longer than any path the kernel takes.
bool resolveDeviceNode(const char *path, char *node);

#endif
