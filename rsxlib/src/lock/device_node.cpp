// A device path is resolved once, by the kernel: open(2) with O_PATH
// follows every link and gives a descriptor that holds the node it found
// without opening the device (no driver is woken, no carrier waited for).
// The node's name is read back from /proc/self/fd/<n>, the kernel's own
// name for what the descriptor holds, so that a path the kernel can follow
// always has one, also where the C library's realpath gives up (links whose
// resolved prefix passes PATH_MAX on the way). The lock is named after that
// name, and the device is opened through /proc/self/fd/<n>, which opens
// the held node itself: links removed, re-made or re-pointed between the
// lock and the open cannot lead the open to another node than the one
// whose name the lock carries. A name that does not lead back to the held
// node (the node was removed meanwhile, which the kernel's name then says,
// or lies outside the process's root) makes the path one that resolves to
// nothing: it is refused, not locked under some other name.
//
// Kernels before 2.6.39 know no O_PATH and ignore it: there the descriptor
// is a plain open for reading, which O_NONBLOCK and O_NOCTTY keep from
// waiting for carrier or becoming the controlling terminal, and the rest
// holds as it stands.
//
// Without /proc (a chroot that lacks it) the name comes from realpath,
// under the same check that it leads to the held node; the open then goes
// by that name and must reach the held node, else it is undone and fails.
#include "lock/device_node.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool sameNode(const struct stat &one, const struct stat &other)
{
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// The kernel's name of the node held as `fd`; false without /proc.
bool kernelName(int fd, char *name)
{
    char link[DESCRIPTOR_NAME_SIZE];
    descriptorName(fd, link);
    ssize_t length = readlink(link, name, DEVICE_NODE_SIZE);
    if (length <= 0 || length >= DEVICE_NODE_SIZE)
        return false;
    name[length] = '\0';
    return true;
}

// Whether `name` is an absolute path that leads to the node `held` now.
bool leadsTo(const char *name, const struct stat &held)
{
    struct stat named;
    return name[0] == '/' && stat(name, &named) == 0 && sameNode(named, held);
}

} // namespace

bool resolveDeviceNode(const char *path, DeviceNode *node)
{
    node->name[0] = '\0';
    node->fd = open(path, O_PATH | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (node->fd < 0)
        return false;
    struct stat held;
    if (fstat(node->fd, &held) == 0 &&
        (kernelName(node->fd, node->name) || realpath(path, node->name) != nullptr) &&
        leadsTo(node->name, held))
        return true;
    releaseDeviceNode(node);
    node->name[0] = '\0';
    return false;
}

int openDeviceNode(const DeviceNode *node, int flags)
{
    char link[DESCRIPTOR_NAME_SIZE];
    descriptorName(node->fd, link);
    int fd = open(link, flags);
    if (fd >= 0 || errno != ENOENT)
        return fd;
    fd = open(node->name, flags); // no /proc: by name, then checked
    struct stat held, opened;
    if (fd >= 0 && (fstat(node->fd, &held) != 0 || fstat(fd, &opened) != 0 || !sameNode(held, opened))) {
        close(fd);
        errno = ESTALE;
        return -1;
    }
    return fd;
}

void descriptorName(int fd, char *name)
{
    std::snprintf(name, DESCRIPTOR_NAME_SIZE, "/proc/self/fd/%d", fd);
}

void releaseDeviceNode(DeviceNode *node)
{
    if (node->fd >= 0)
        close(node->fd);
    node->fd = -1;
}
