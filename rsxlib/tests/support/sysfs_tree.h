// Fixture trees that stand in for the root of the file system when
// RSXLIB_SYSTEM_ROOT names them: sys/ laid out as the kernel lays out
// sysfs (class entries, device, driver and subsystem links, all relative
// links as the kernel makes them) and dev/.
#ifndef RSXLIB_TEST_SYSFS_TREE_H
#define RSXLIB_TEST_SYSFS_TREE_H

#include <string>
#include <utility>
#include <vector>

using Attributes = std::vector<std::pair<std::string, std::string>>;

// Makes a new empty tree in a fresh folder under /tmp; returns its path.
std::string makeTree();
// Empties the tree `root`, leaving sys/class/tty, sys/devices, sys/bus and
// dev in it.
void clearTree(const std::string &root);
// Removes the tree and its folder.
void removeTree(const std::string &root);

// The device folder sys/devices/<path> on the bus `bus` (subsystem link to
// sys/bus/<bus>; none when empty), bound to `driver` (driver link to
// sys/bus/<bus>/drivers/<driver>; none when empty), with attribute files.
void addDevice(const std::string &root, const std::string &path, const std::string &bus,
               const std::string &driver, const Attributes &attributes = {});

// The tty `name` of the device sys/devices/<parent>: the folder
// <parent>/tty/<name> with its uevent (DEVNAME), its subsystem link to the
// class, its device link to the parent and the class entry
// sys/class/tty/<name>; `attributes` are added to the tty's folder.
void addTty(const std::string &root, const std::string &parent, const std::string &name,
            const Attributes &attributes = {});

// A tty without device (virtual consoles, ptmx): no device link.
void addVirtualTty(const std::string &root, const std::string &name);

#endif
