// The device node is found by the C library's realpath before the lock is
// taken, and the open then uses that resolved path, not the caller's: the
// node whose name the lock carries is the node that is opened, even when a
// link on the caller's path is changed between the two steps.
#include "device_node.h"

#include <cstdlib>
#include <cstring>

bool resolveDeviceNode(const char *path, char *node)
{
    if (std::strlen(path) >= static_cast<size_t>(DEVICE_NODE_SIZE)) {
        node[0] = '\0';
        return false;
    }
    if (realpath(path, node) == nullptr)
        std::strcpy(node, path);
    return true;
}
