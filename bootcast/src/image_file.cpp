#include "image_file.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

namespace {

uint8_t held_bytes[IMAGE_FILE_READ_LIMIT];

} // namespace

int read_image_file(const char* path, image_file& file)
{
    file = {};
    file.bytes = held_bytes;
    FILE* stream = std::fopen(path, "rb");
    if (stream == nullptr)
        return errno;
    struct stat status;
    const bool regular = fstat(fileno(stream), &status) == 0 && S_ISREG(status.st_mode);

    errno = 0;
    file.held = std::fread(held_bytes, 1, sizeof held_bytes, stream);
    // One byte more tells whether the file goes on past the limit.
    bool longer = false;
    if (!std::ferror(stream) && file.held == sizeof held_bytes)
        longer = std::fgetc(stream) != EOF;
    const int read_error = std::ferror(stream) ? (errno != 0 ? errno : EIO) : 0;
    std::fclose(stream);
    if (read_error != 0)
        return read_error;

    file.length = file.held;
    file.length_known = true;
    if (longer) {
        // A regular file's length is known without reading it; a stream's
        // is only known to be more than what was read.
        file.length_known = regular && static_cast<uint64_t>(status.st_size) > file.held;
        file.length = file.length_known ? static_cast<uint64_t>(status.st_size) : file.held + 1;
    }
    return 0;
}
