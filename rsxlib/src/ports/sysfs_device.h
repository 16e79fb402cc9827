// Reading the kernel's device tree in sysfs: attributes, the links to a
// device's driver and bus, and the way up from a device to its parents.
#ifndef RSXLIB_SYSFS_DEVICE_H
#define RSXLIB_SYSFS_DEVICE_H

#include <cstddef>

// Size of the path and text buffers used with these calls.
constexpr size_t SYSFS_TEXT_SIZE = 4096;

// Formats a path into `path`, SYSFS_TEXT_SIZE bytes. False when it does
// not fit: a cut path would name something else.
bool formatPath(char *path, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Reads the attribute `name` of the sysfs folder `folder` into `text`
// (`size` bytes), without its final line feed. False, with `text` empty,
// when the attribute is missing, cannot be read or does not fit.
bool readAttribute(const char *folder, const char *name, char *text, size_t size);

// Whether the sysfs folder `folder` has an entry `name`.
bool hasEntry(const char *folder, const char *name);

// The last part of the target of the link `name` in `folder`: the driver
// of a device for "driver", its bus for "subsystem". Empty when there is
// no such link.
void linkedName(const char *folder, const char *name, char *text, size_t size);

// Makes `path` its parent folder. False, with `path` unchanged, when that
// would leave the folder `top`.
bool climb(char *path, const char *top);

#endif
