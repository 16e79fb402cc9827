// The device node that a device path names: /dev/serial/by-id/usb-... and
// /dev/ttyUSB0 are two names of one adapter, and the port's lock and the
// open both go by the node, so that every name of a port shares one lock.
#ifndef RSXLIB_DEVICE_NODE_H
#define RSXLIB_DEVICE_NODE_H

#include <climits>

// Size of a node's name: the longest path the kernel takes, with its
// terminating zero.
constexpr int DEVICE_NODE_SIZE = PATH_MAX;

// A device node found once, held by a descriptor that only names it
// (O_PATH: the device itself is not opened), with the name it has.
struct DeviceNode {
    int fd;                      // -1 when nothing is held
    char name[DEVICE_NODE_SIZE]; // the node's absolute path, no link on it
};

// Finds the node that `path` leads to, every symbolic link followed, and
// holds it in `node`. Returns false, holding nothing and with an empty
// name, when `path` leads to nothing or to a node without an absolute
// name that leads back to it (removed meanwhile, outside the process's
// root, or a name longer than any path the kernel takes).
bool resolveDeviceNode(const char *path, DeviceNode *node);

// Opens the very node that `node` holds, whatever has happened to the
// names on the way since, with the open(2) `flags`. Returns the
// descriptor, or -1 with errno set.
int openDeviceNode(const DeviceNode *node, int flags);

// Gives up the node that `node` holds.
void releaseDeviceNode(DeviceNode *node);

// Room for the name "/proc/self/fd/<n>" of a descriptor.
constexpr int DESCRIPTOR_NAME_SIZE = 32;

// Writes into `name` (DESCRIPTOR_NAME_SIZE bytes) the name under which the
// process reaches what its descriptor `fd` holds: opened or linked through
// it, the kernel takes that file itself, whatever names it has or lacks.
void descriptorName(int fd, char *name);

#endif
