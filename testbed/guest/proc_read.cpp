// proc_read: reads a file the way the test bed's checks need to see it,
// one read(2) call at a time, and prints each call's outcome.
//
//   proc_read PATH OFFSET SIZE COUNT
//
// Opens PATH, moves to OFFSET and makes COUNT reads of SIZE bytes each.
// Every read prints one line:
//
//   read: PATH offset=<file offset before> result=<bytes or -1> [<hex bytes>]
//         [error=<text>] seconds=<time the call took>
//
// A failed open prints "open: PATH error=<text>". The exit status is 0
// when every call was made, 1 otherwise.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr size_t MAX_SIZE = 65536;

double now_seconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: proc_read PATH OFFSET SIZE COUNT\n");
        return 2;
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    const char *path = argv[1];
    const long offset = std::atol(argv[2]);
    const size_t size = static_cast<size_t>(std::atol(argv[3]));
    const int count = std::atoi(argv[4]);
    if (size == 0 || size > MAX_SIZE || offset < 0) {
        std::fprintf(stderr, "proc_read: SIZE must be 1 to %zu, OFFSET not negative\n", MAX_SIZE);
        return 2;
    }

    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::printf("open: %s error=%s\n", path, std::strerror(errno));
        return 1;
    }
    if (offset > 0 && lseek(fd, offset, SEEK_SET) != offset) {
        std::printf("seek: %s error=%s\n", path, std::strerror(errno));
        close(fd);
        return 1;
    }
    static unsigned char buffer[MAX_SIZE];
    for (int i = 0; i < count; ++i) {
        const long before = static_cast<long>(lseek(fd, 0, SEEK_CUR));
        const double start = now_seconds();
        const ssize_t result = read(fd, buffer, size);
        const int error = errno;
        const double seconds = now_seconds() - start;
        std::printf("read: %s offset=%ld result=%zd", path, before, result);
        for (ssize_t b = 0; b < result; ++b)
            std::printf(" %02x", buffer[b]);
        if (result < 0)
            std::printf(" error=%s", std::strerror(error));
        std::printf(" seconds=%.2f\n", seconds);
    }
    close(fd);
    return 0;
}
