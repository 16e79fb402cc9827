#include "real_calls.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

// Each call is looked up once in the libraries that come after this one.
// Should the lookup fail, the kernel is called directly.

template <typename F> static F next_symbol(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

int real_open(const char *path, int flags, mode_t mode)
{
    // AT_FDCWD resolves a relative path against the working directory, as open does.
    return real_openat(AT_FDCWD, path, flags, mode);
}

int real_openat(int dirfd, const char *path, int flags, mode_t mode)
{
    using fn = int (*)(int, const char *, int, ...);
    // Set on the first call and kept even when null, so a failed lookup is not repeated.
    static fn call = next_symbol<fn>("openat");
    if (call)
        return call(dirfd, path, flags, mode);
    return static_cast<int>(syscall(SYS_openat, dirfd, path, flags, mode));
}

int real_ioctl(int fd, unsigned long request, void *arg)
{
    using fn = int (*)(int, unsigned long, ...);
    static fn call = next_symbol<fn>("ioctl");
    if (call)
        return call(fd, request, arg);
    return static_cast<int>(syscall(SYS_ioctl, fd, request, arg));
}

ssize_t real_write(int fd, const void *buf, size_t count)
{
    using fn = ssize_t (*)(int, const void *, size_t);
    static fn call = next_symbol<fn>("write");
    if (call)
        return call(fd, buf, count);
    return syscall(SYS_write, fd, buf, count);
}

ssize_t real_read(int fd, void *buf, size_t count)
{
    using fn = ssize_t (*)(int, void *, size_t);
    static fn call = next_symbol<fn>("read");
    if (call)
        return call(fd, buf, count);
    return syscall(SYS_read, fd, buf, count);
}

int real_close(int fd)
{
    using fn = int (*)(int);
    static fn call = next_symbol<fn>("close");
    if (call)
        return call(fd);
    return static_cast<int>(syscall(SYS_close, fd));
}

FILE *real_fopen(const char *path, const char *mode)
{
    using fn = FILE *(*)(const char *, const char *);
    static fn call = next_symbol<fn>("fopen");
    // No system call yields a FILE stream, so without the library function the result is null.
    return call ? call(path, mode) : nullptr;
}
