#include "session_log.h"

#include "full_write.h"
#include "term_notice.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr size_t STAMP_SIZE = 32;

// "[YYYY-MM-DD HH:MM:SS.mmm] " for now, local time.
size_t formatStamp(char *stamp)
{
    timeval now;
    gettimeofday(&now, nullptr);
    tm local;
    localtime_r(&now.tv_sec, &local);
    char seconds[24];
    strftime(seconds, sizeof seconds, "%Y-%m-%d %H:%M:%S", &local);
    int length = std::snprintf(stamp, STAMP_SIZE, "[%s.%03ld] ", seconds, static_cast<long>(now.tv_usec / 1000));
    return static_cast<size_t>(length);
}

} // namespace

bool openLog(session_log &log, const char *path, bool timestamps)
{
    log = session_log{-1, timestamps, true};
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

bool logReceived(session_log &log, const unsigned char *bytes, size_t count)
{
    if (log.fd < 0)
        return true;
    bool written = true;
    if (!log.timestamps) {
        written = writeAll(log.fd, bytes, count);
    } else {
        // Each line goes out with its stamp in front; a stamp is written
        // when the first byte of its line has come.
        size_t begin = 0;
        while (written && begin < count) {
            if (log.atLineStart) {
                char stamp[STAMP_SIZE];
                written = writeAll(log.fd, stamp, formatStamp(stamp));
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
