// The C library's own calls in a program linked with -Wl,--wrap=<name>
// (open, openat, ioctl, write, read, close, fopen): the linker hands them
// out as __real_<name>. The board build's tests link the static board
// programs with the stand-ins this way.
#include "real_calls.h"

#include <fcntl.h>

extern "C" {
int __real_openat(int dirfd, const char *path, int flags, ...);
int __real_ioctl(int fd, unsigned long request, ...);
ssize_t __real_write(int fd, const void *buf, size_t count);
ssize_t __real_read(int fd, void *buf, size_t count);
int __real_close(int fd);
FILE *__real_fopen(const char *path, const char *mode);
}

int real_open(const char *path, int flags, mode_t mode)
{
    return __real_openat(AT_FDCWD, path, flags, mode);
}

int real_openat(int dirfd, const char *path, int flags, mode_t mode)
{
    return __real_openat(dirfd, path, flags, mode);
}

int real_ioctl(int fd, unsigned long request, void *arg)
{
    return __real_ioctl(fd, request, arg);
}

ssize_t real_write(int fd, const void *buf, size_t count)
{
    return __real_write(fd, buf, count);
}

ssize_t real_read(int fd, void *buf, size_t count)
{
    return __real_read(fd, buf, count);
}

int real_close(int fd)
{
    return __real_close(fd);
}

FILE *real_fopen(const char *path, const char *mode)
{
    return __real_fopen(path, mode);
}
