// The names udev gives a device besides its own: the links in
// /dev/serial/by-id and /dev/serial/by-path.
#ifndef RSXLIB_DEVICE_LINKS_H
#define RSXLIB_DEVICE_LINKS_H

// Writes into `link` (SYSFS_TEXT_SIZE bytes) the path of the first entry
// of `folder`, in name order, that leads to the device node `device`;
// empty when none does, or when the folder or the device is missing.
void findDeviceLink(const char *folder, const char *device, char *link);

#endif
