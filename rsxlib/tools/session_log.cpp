#include "session_log.h"

#include "full_write.h"
#include "term_notice.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

bool openLog(session_log &log, const char *path, const line_stamps &stamps)
{
    log = session_log{-1, stamps, true};
    if (path == nullptr)
        return true;
    log.fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (log.fd >= 0)
        return true;
    int error = errno;
    noticeBegin();
    noticeText("cannot open the log ");
    noticeShown(path);
    noticeText(": ");
    noticeText(std::strerror(error));
    noticeEnd();
    return false;
}

bool logReceived(session_log &log, const unsigned char *bytes, size_t count, const stamp_time &at)
{
    if (log.fd < 0)
        return true;
    bool written = true;
    if (log.stamps.kinds == 0) {
        written = writeAll(log.fd, bytes, count);
    } else {
        // Each line goes out with its stamp in front; a stamp is written
        // when the first byte of its line has come.
        size_t begin = 0;
        while (written && begin < count) {
            if (log.atLineStart) {
                char stamp[STAMP_ROOM];
                written = writeAll(log.fd, stamp, formatStamps(log.stamps, at, stamp));
                log.atLineStart = false;
            }
            const void *lineEnd = std::memchr(bytes + begin, '\n', count - begin);
            size_t end = lineEnd != nullptr ? static_cast<size_t>(static_cast<const unsigned char *>(lineEnd) - bytes) + 1 : count;
            written = written && writeAll(log.fd, bytes + begin, end - begin);
            log.atLineStart = lineEnd != nullptr;
            begin = end;
        }
    }
    if (!written) {
        int error = errno;
        notice("the log cannot be written: %s; logging stops", std::strerror(error));
        closeLog(log);
    }
    return written;
}

void closeLog(session_log &log)
{
    if (log.fd >= 0)
        close(log.fd);
    log.fd = -1;
}
