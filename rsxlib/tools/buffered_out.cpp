/*
 * Gathers bytes for one descriptor and writes them in blocks; startOut() must come first, and a
 * failed write is remembered until the next startOut().
 */
#include "buffered_out.h"

#include "full_write.h"

#include <cstring>

void startOut(buffered_out &out, int fd)
{
    out.fd = fd;
    out.failed = false;
    out.used = 0;
}

void putOut(buffered_out &out, const void *bytes, size_t count)
{
    const char *from = static_cast<const char *>(bytes);
    while (count > 0) {
        // A full buffer goes out only when more bytes come, so the caller must end with
        // flushOut().
        if (out.used == sizeof out.bytes && !flushOut(out))
            return;
        size_t piece = sizeof out.bytes - out.used < count ? sizeof out.bytes - out.used : count;
        std::memcpy(out.bytes + out.used, from, piece);
        out.used += piece;
        from += piece;
        count -= piece;
    }
}

bool flushOut(buffered_out &out)
{
    if (!out.failed && out.used > 0 && !writeAll(out.fd, out.bytes, out.used))
        out.failed = true;
    out.used = 0;
    return !out.failed;
}
