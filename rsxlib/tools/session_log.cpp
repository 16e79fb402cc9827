#include "session_log.h"

#include "full_write.h"
#include "term_notice.h"

#include <cerrno>
#include <cstring>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Appending, and never waiting: a FIFO that nothing reads refuses at once
// (ENXIO) instead of holding the session before it starts, and a log
// that cannot take the port's bytes as they come stops logging.
constexpr int LOG_FLAGS = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// Splits `path` into its folder and its last name, in `folder` (PATH_MAX
// bytes); the last name, or null when the path is too long.
const char *splitPath(const char *path, char *folder)
{
    const char *slash = std::strrchr(path, '/');
    if (slash == nullptr) {
        std::strcpy(folder, ".");
        return path;
    }
    size_t length = slash == path ? 1 : static_cast<size_t>(slash - path);
    if (length >= PATH_MAX)
        return nullptr;
    std::memcpy(folder, path, length);
    folder[length] = '\0';
    return slash + 1;
}

// Opens the log without waiting and without following a link that the
// kernel's protected-links rule would refuse; -1 with errno, and in *why
// a reason of its own where errno's would mislead.
int openLogFile(const char *path, const char **why)
{
    char folderPath[PATH_MAX];
    const char *name = splitPath(path, folderPath);
    if (name == nullptr) {
        errno = ENAMETOOLONG;
        return -1;
    }
    int folder = open(folderPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return -1;
    struct stat folderState;
    bool shared = fstat(folder, &folderState) == 0 && (folderState.st_mode & S_ISVTX) && (folderState.st_mode & S_IWOTH);
    int fd = openat(folder, name, LOG_FLAGS | (shared ? O_NOFOLLOW : 0), 0666);
    int error = errno;
    // (A link refused by O_NOFOLLOW gives ELOOP; some systems say EACCES.)
    if (fd < 0 && shared) {
        // A link in a folder that everyone may write to and only owners
        // may clean (/tmp): followed only when it is the caller's or the
        // folder owner's, neither of whom another user can replace it for.
        struct stat link;
        if (fstatat(folder, name, &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode)) {
            if (link.st_uid == geteuid() || link.st_uid == folderState.st_uid) {
                fd = openat(folder, name, LOG_FLAGS, 0666);
                error = errno;
            } else {
                *why = "a link in a folder that others may write to, made by someone else (not followed)";
                error = EPERM;
            }
        }
    }
    if (fd < 0 && error == ENXIO) {
        struct stat found;
        if (fstatat(folder, name, &found, 0) == 0 && S_ISFIFO(found.st_mode))
            *why = "a FIFO that no process reads";
    }
    close(folder);
    errno = error;
    return fd;
}

} // namespace

bool openLog(session_log &log, const char *path, const line_stamps &stamps)
{
    log = session_log{-1, stamps, true};
    if (path == nullptr)
        return true;
    const char *why = nullptr;
    log.fd = openLogFile(path, &why);
    if (log.fd >= 0)
        return true;
    int error = errno;
    noticeBegin();
    noticeText("cannot open the log ");
    noticeShown(path);
    noticeText(": ");
    noticeText(why != nullptr ? why : std::strerror(error));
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
