// The links udev makes for a serial device (/dev/serial/by-id/<name>,
// /dev/serial/by-path/<name>), found by where they lead: each entry of the
// folder is resolved and compared with the resolved device node. A device
// can have several links in one folder (by-path has a second naming
// scheme on newer systems); the first by name is taken, so the answer is
// the same on every run.
#include "ports/device_links.h"

#include "ports/sysfs_device.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>

void findDeviceLink(const char *folder, const char *device, char *link)
{
    link[0] = '\0';
    char node[SYSFS_TEXT_SIZE];
    if (realpath(device, node) == nullptr)
        return;
    DIR *entries = opendir(folder);
    if (entries == nullptr)
        return;
    char path[SYSFS_TEXT_SIZE], target[SYSFS_TEXT_SIZE];
    while (dirent *entry = readdir(entries)) {
        if (entry->d_name[0] == '.' || !formatPath(path, "%s/%s", folder, entry->d_name) ||
            realpath(path, target) == nullptr || std::strcmp(target, node) != 0)
            continue;
        if (link[0] == '\0' || std::strcmp(path, link) < 0)
            std::snprintf(link, SYSFS_TEXT_SIZE, "%s", path);
    }
    closedir(entries);
}
