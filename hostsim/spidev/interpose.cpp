// The calls a board program makes that reach the emulated spidev devices or
// the GPIO folder. Everything else goes to the C library unchanged.
//
// As a preload library these entry points stand in for the C library's
// functions of the same names. A static program cannot be reached that
// way: the board build links its programs' objects with -Wl,--wrap=<name>
// for its tests instead, which sends their calls to __wrap_<name> and
// leaves the C library's own function as __real_<name>
// (real_calls_wrapped.cpp).
#include "fd_table.h"
#include "gpio_redirect.h"
#include "real_calls.h"
#include "spidev_emulation.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#ifdef SPIDEVSIM_WRAPPED
#define SIM_ENTRY(name) __wrap_##name
#else
#define SIM_ENTRY(name) name
#endif

namespace {

pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;

struct guard {
    guard() { pthread_mutex_lock(&lock); }
    ~guard() { pthread_mutex_unlock(&lock); }
};

bool needs_mode(int flags)
{
#ifdef O_TMPFILE
    if ((flags & O_TMPFILE) == O_TMPFILE)
        return true;
#endif
    return (flags & O_CREAT) != 0;
}

// Opens path: an emulated device, a file of the GPIO folder, or (handled
// = false) none of ours.
int open_managed(int dirfd, const char *path, int flags, mode_t mode, bool *handled)
{
    *handled = false;
    if (!path || path[0] != '/')
        return -1; // relative paths are never ours
    (void)dirfd;
    guard held;
    int index = spidev_index(path);
    if (index >= 0) {
        *handled = true;
        return spidev_open(index, path, flags);
    }
    const char *relative = gpio_relative(path);
    if (relative) {
        *handled = true;
        return gpio_open(relative, flags, mode);
    }
    return -1;
}

int open_any(int dirfd, const char *path, int flags, mode_t mode)
{
    bool handled = false;
    int result = open_managed(dirfd, path, flags, mode, &handled);
    if (handled)
        return result;
    return real_openat(dirfd, path, flags, mode);
}

// Streams on GPIO files: their writes go through the GPIO folder's rules.
ssize_t cookie_read(void *cookie, char *buf, size_t size)
{
    return read(static_cast<int>(reinterpret_cast<intptr_t>(cookie)), buf, size);
}

ssize_t cookie_write(void *cookie, const char *buf, size_t size)
{
    ssize_t written = write(static_cast<int>(reinterpret_cast<intptr_t>(cookie)), buf, size);
    return written < 0 ? 0 : written; // a stream reports errors by a short write
}

int cookie_close(void *cookie)
{
    return close(static_cast<int>(reinterpret_cast<intptr_t>(cookie)));
}

int stream_flags(const char *mode)
{
    int flags = 0;
    switch (mode[0]) {
    case 'r':
        flags = O_RDONLY;
        break;
    case 'w':
        flags = O_WRONLY | O_CREAT | O_TRUNC;
        break;
    case 'a':
        flags = O_WRONLY | O_CREAT | O_APPEND;
        break;
    default:
        return -1;
    }
    for (const char *p = mode + 1; *p; p++) {
        if (*p == '+')
            flags = (flags & ~(O_RDONLY | O_WRONLY)) | O_RDWR;
        else if (*p == 'e')
            flags |= O_CLOEXEC;
    }
    return flags;
}

FILE *open_stream(const char *path, const char *mode)
{
    const char *relative = path && path[0] == '/' ? gpio_relative(path) : nullptr;
    if (!relative)
        return real_fopen(path, mode);
    int flags = stream_flags(mode);
    if (flags < 0) {
        errno = EINVAL;
        return nullptr;
    }
    int fd;
    {
        guard held;
        fd = gpio_open(relative, flags, 0666);
    }
    if (fd < 0)
        return nullptr;
    cookie_io_functions_t functions = {cookie_read, cookie_write, nullptr, cookie_close};
    FILE *stream = fopencookie(reinterpret_cast<void *>(static_cast<intptr_t>(fd)), mode, functions);
    if (!stream)
        close(fd);
    return stream;
}

} // namespace

extern "C" {

int SIM_ENTRY(open)(const char *path, int flags, ...)
{
    mode_t mode = 0;
    if (needs_mode(flags)) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    return open_any(AT_FDCWD, path, flags, mode);
}

int SIM_ENTRY(open64)(const char *path, int flags, ...)
{
    mode_t mode = 0;
    if (needs_mode(flags)) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    return open_any(AT_FDCWD, path, flags | O_LARGEFILE, mode);
}

int SIM_ENTRY(openat)(int dirfd, const char *path, int flags, ...)
{
    mode_t mode = 0;
    if (needs_mode(flags)) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    return open_any(dirfd, path, flags, mode);
}

int SIM_ENTRY(openat64)(int dirfd, const char *path, int flags, ...)
{
    mode_t mode = 0;
    if (needs_mode(flags)) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    return open_any(dirfd, path, flags | O_LARGEFILE, mode);
}

// The checked forms that fortified programs call.
int SIM_ENTRY(__open_2)(const char *path, int flags)
{
    return open_any(AT_FDCWD, path, flags, 0);
}

int SIM_ENTRY(__open64_2)(const char *path, int flags)
{
    return open_any(AT_FDCWD, path, flags | O_LARGEFILE, 0);
}

int SIM_ENTRY(__openat_2)(int dirfd, const char *path, int flags)
{
    return open_any(dirfd, path, flags, 0);
}

int SIM_ENTRY(__openat64_2)(int dirfd, const char *path, int flags)
{
    return open_any(dirfd, path, flags | O_LARGEFILE, 0);
}

int SIM_ENTRY(ioctl)(int fd, unsigned long request, ...)
{
    va_list args;
    va_start(args, request);
    void *arg = va_arg(args, void *);
    va_end(args);
    {
        guard held;
        fd_entry *entry = fd_table_find(fd);
        if (entry && entry->kind == FD_SPIDEV)
            return spidev_ioctl(*entry, request, arg);
    }
    return real_ioctl(fd, request, arg);
}

ssize_t SIM_ENTRY(write)(int fd, const void *buf, size_t count)
{
    {
        guard held;
        fd_entry *entry = fd_table_find(fd);
        if (entry) {
            if (entry->kind == FD_SPIDEV)
                return spidev_write(*entry, buf, count);
            return gpio_write(*entry, buf, count);
        }
    }
    return real_write(fd, buf, count);
}

ssize_t SIM_ENTRY(read)(int fd, void *buf, size_t count)
{
    {
        guard held;
        fd_entry *entry = fd_table_find(fd);
        if (entry && entry->kind == FD_SPIDEV)
            return spidev_read(*entry, buf, count);
    }
    return real_read(fd, buf, count);
}

int SIM_ENTRY(close)(int fd)
{
    {
        guard held;
        fd_entry *entry = fd_table_find(fd);
        if (entry) {
            if (entry->kind == FD_SPIDEV)
                spidev_close(*entry);
            fd_table_remove(fd);
        }
    }
    return real_close(fd);
}

FILE *SIM_ENTRY(fopen)(const char *path, const char *mode)
{
    return open_stream(path, mode);
}

FILE *SIM_ENTRY(fopen64)(const char *path, const char *mode)
{
    return open_stream(path, mode);
}

} // extern "C"
