// The C library's own versions of the calls this preload library replaces.
#ifndef HOSTSIM_SPIDEV_REAL_CALLS_H
#define HOSTSIM_SPIDEV_REAL_CALLS_H

#include <cstdio>
#include <sys/types.h>

int real_open(const char *path, int flags, mode_t mode);
int real_openat(int dirfd, const char *path, int flags, mode_t mode);
int real_ioctl(int fd, unsigned long request, void *arg);
ssize_t real_write(int fd, const void *buf, size_t count);
ssize_t real_read(int fd, void *buf, size_t count);
int real_close(int fd);
FILE *real_fopen(const char *path, const char *mode);

#endif
