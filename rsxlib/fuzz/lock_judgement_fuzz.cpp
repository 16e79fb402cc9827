// The judgement of an existing lock file's content, through the library's
// own lock routine (createLockFile), judged by a model of the documented
// rule written apart from the library:
//
// - the content is what the first 64 bytes of the file hold;
// - empty content: the lock is free and is taken;
// - otherwise the owner is the leading decimal number, after blanks
//   (spaces and tabs); a number beyond the int range, or no number, names
//   no process;
// - an owner that is this process: the lock is ours, the file stays as it
//   is; an owner that is another live process: the port is locked (code
//   11), the file stays; anything else: the lock is stale and taken;
// - a lock taken holds this process's id as "%10d\n" in a new file; the
//   file that was there keeps its content.
//
// Input: byte 0 picks substitutions, the rest is the file's content. With
// bit 0 set, the first 0xFF byte of the content becomes this process's id
// in decimal; with bit 1, the first 0xFE byte becomes the id of the parent
// process (alive, not this process).
//
// The lock file is /var/lock/LCK..rsxf<pid>, a name no device has; it is
// made before each run and removed after it, with any private file of this
// process that the routine might have left. (Truncating files in /run/lock
// can cost milliseconds: this target makes hundreds to a few thousand runs
// a second.)

#include "lock/lock_file.h"
#include "rsxlib.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

char device[64];
char lock_path[128];

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "lock_judgement_fuzz: %s\n", what);
    std::abort();
}

bool alive(long long pid)
{
    if (pid <= 0 || pid > 0x7fffffff)
        return false;
    char proc[32];
    std::snprintf(proc, sizeof proc, "/proc/%lld", pid);
    struct stat status;
    return stat(proc, &status) == 0;
}

// The documented owner: the leading number of the first 64 bytes, after
// spaces and tabs; 0 for none or one beyond the int range.
long long model_owner(const std::string &content)
{
    const std::string head = content.substr(0, 64);
    const size_t start = head.find_first_not_of(" \t");
    if (start == std::string::npos || head[start] < '0' || head[start] > '9')
        return 0;
    const size_t end = head.find_first_not_of("0123456789", start);
    const std::string digits = head.substr(start, end == std::string::npos ? end : end - start);
    const size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos)
        return 0;
    const std::string significant = digits.substr(first);
    if (significant.size() > 10 || (significant.size() == 10 && significant > "2147483647"))
        return 0;
    return std::stoll(significant);
}

void substitute(std::string &content, char placeholder, long long pid)
{
    const size_t at = content.find(placeholder);
    if (at != std::string::npos)
        content.replace(at, 1, std::to_string(pid));
}

std::string file_content(ino_t *inode)
{
    std::string content;
    const int fd = open(lock_path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return "<no file>";
    struct stat status;
    if (fstat(fd, &status) == 0)
        *inode = status.st_ino;
    char buffer[4096];
    ssize_t count;
    while ((count = read(fd, buffer, sizeof buffer)) > 0)
        content.append(buffer, size_t(count));
    close(fd);
    return content;
}

// Removes the private files this process's lock routine may have left
// ("LTMP.<pid>.*"); gives back how many there were.
int remove_private_files()
{
    const std::string prefix = "LTMP." + std::to_string(getpid()) + ".";
    int found = 0;
    DIR *folder = opendir("/var/lock");
    if (folder == nullptr)
        return 0;
    while (const dirent *entry = readdir(folder)) {
        if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0) {
            unlink(("/var/lock/" + std::string(entry->d_name)).c_str());
            ++found;
        }
    }
    closedir(folder);
    return found;
}

void remove_lock_file()
{
    unlink(lock_path);
    remove_private_files();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    std::snprintf(device, sizeof device, "/dev/rsxf%d", int(getpid()));
    lockPathFor(device, lock_path);
    remove_lock_file(); // one left by an ended process that had our id
    std::atexit(remove_lock_file);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    std::string content(reinterpret_cast<const char *>(data) + 1, size - 1);
    if (data[0] & 1)
        substitute(content, '\xFF', getpid());
    if (data[0] & 2)
        substitute(content, '\xFE', getppid());

    const int fd = open(lock_path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0660);
    if (fd < 0 || write(fd, content.data(), content.size()) != ssize_t(content.size()) ||
        close(fd) != 0)
        fail("cannot make the lock file in /var/lock");
    ino_t inode_before = 0;
    file_content(&inode_before);
    const int before = open(lock_path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC); // outlives its name

    const long long owner = model_owner(content);
    const bool live_before = alive(owner);
    rsx_handle handle = {};
    handle.port_fd = -1;
    std::snprintf(handle.device_path, sizeof handle.device_path, "%s", device);
    const int result = createLockFile(&handle);
    const bool live_after = alive(owner);

    ino_t inode_after = 0;
    const std::string after = file_content(&inode_after);
    std::string kept;
    char buffer[4096];
    ssize_t count;
    for (off_t at = 0; (count = pread(before, buffer, sizeof buffer, at)) > 0; at += count)
        kept.append(buffer, size_t(count));
    close(before);
    const int private_files = remove_private_files();
    unlink(lock_path);
    if (private_files != 0)
        fail("the lock routine left a private file behind");
    // A process that started or ended during the run leaves no verdict.
    if (live_before != live_after)
        return 0;

    char ours[16];
    std::snprintf(ours, sizeof ours, "%10d\n", int(getpid()));
    if (kept != content)
        fail("the file found at the lock path was written into");
    if (!content.empty() && owner == getpid()) {
        if (result != RSX_OK || handle.lock_held != 1 || after != content || inode_after != inode_before)
            fail("a lock of this process must be taken as it is");
    } else if (!content.empty() && live_before) {
        if (result != RSX_ERR_LOCKED || handle.lock_held != 0 ||
            handle.last_error != RSX_ERR_LOCKED || after != content || inode_after != inode_before)
            fail("a lock of another live process must refuse, the file unchanged");
    } else {
        if (result != RSX_OK || handle.lock_held != 1 || after != ours || inode_after == inode_before)
            fail("an empty or stale lock must be replaced by a new file holding this process's id");
    }
    return 0;
}
