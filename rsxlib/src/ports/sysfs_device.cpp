/*
 * Builds paths below the device tree and reads what stands there, for the walk from a tty up to
 * its parents. The readers join folder and entry name through formatPath and give up when the
 * result is cut. Those that return text empty it first, so a caller that ignores a failure still
 * gets a terminated string.
 */
#include "ports/sysfs_device.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool formatPath(char *path, const char *format, ...)
{
    va_list values;
    va_start(values, format);
    int length = std::vsnprintf(path, SYSFS_TEXT_SIZE, format, values);
    va_end(values);
    return length >= 0 && static_cast<size_t>(length) < SYSFS_TEXT_SIZE;
}

bool readAttribute(const char *folder, const char *name, char *text, size_t size)
{
    text[0] = '\0';
    char path[SYSFS_TEXT_SIZE];
    if (!formatPath(path, "%s/%s", folder, name))
        return false;
    // O_NONBLOCK keeps the open from waiting on a FIFO and O_NOCTTY keeps a terminal from becoming
    // the controlling one; the type is checked only afterwards, on the open descriptor.
    int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status;
    ssize_t length = -1;
    char more;
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode))
        length = read(fd, text, size - 1);
    // A full buffer may be an exact fit: with size 64, 63 bytes pass only if the next read finds
    // the end.
    if (length == static_cast<ssize_t>(size - 1) && read(fd, &more, 1) != 0)
        length = -1; // longer than the buffer: not cut, refused
    close(fd);
    if (length < 0) {
        text[0] = '\0';
        return false;
    }
    if (length > 0 && text[length - 1] == '\n')
        --length;
    text[length] = '\0';
    return true;
}

bool hasEntry(const char *folder, const char *name)
{
    char path[SYSFS_TEXT_SIZE];
    struct stat status;
    return formatPath(path, "%s/%s", folder, name) && lstat(path, &status) == 0;
}

void linkedName(const char *folder, const char *name, char *text, size_t size)
{
    text[0] = '\0';
    char path[SYSFS_TEXT_SIZE];
    char target[SYSFS_TEXT_SIZE];
    if (!formatPath(path, "%s/%s", folder, name))
        return;
    ssize_t length = readlink(path, target, sizeof target - 1);
    if (length <= 0)
        return;
    target[length] = '\0';
    const char *slash = std::strrchr(target, '/');
    std::snprintf(text, size, "%s", slash != nullptr ? slash + 1 : target);
}

bool climb(char *path, const char *top)
{
    char *slash = std::strrchr(path, '/');
    size_t topLength = std::strlen(top);
    // With top "/sys/devices" (12 characters), "/sys/devices/a/b" has its last slash at 14 and is
    // cut to "/sys/devices/a"; there the slash is at 12 and the climb ends.
    if (slash == nullptr || static_cast<size_t>(slash - path) <= topLength ||
        std::strncmp(path, top, topLength) != 0)
        return false;
    *slash = '\0';
    return true;
}
