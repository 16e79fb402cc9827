/*
 * Builds the paths a lock test works with, and reads, writes and clears the files behind them. A
 * LockName comes from one of the two builders and is then handed to the other functions. A member
 * left empty, as nodeLockName leaves link and aside, tells removeLockLeftovers to skip that path.
 */
#include "lock_names.h"

#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
int nameCounter = 0;
constexpr const char *LOCK_DIRECTORY = "/var/lock";
}

LockName uniqueLockName()
{
    LockName name;
    // The process id keeps parallel test processes apart and the counter keeps calls within one
    // process apart: process 4711 gets rsxt4711_1, then rsxt4711_2.
    name.base = "rsxt" + std::to_string(getpid()) + "_" + std::to_string(++nameCounter);
    name.device = "/dev/" + name.base;
    name.link = "/tmp/" + name.base;
    name.lockPath = std::string(LOCK_DIRECTORY) + "/LCK.." + name.base;
    name.aside = std::string(LOCK_DIRECTORY) + "/" + name.base + ".aside";
    return name;
}

LockName nodeLockName(const std::string &node)
{
    LockName name;
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole string is kept;
    // "/dev/pts/7" gives "7".
    name.base = node.substr(node.rfind('/') + 1);
    name.device = node;
    name.lockPath = std::string(LOCK_DIRECTORY) + "/LCK.." + name.base;
    return name;
}

std::vector<std::string> privateLockFiles(const LockName &name)
{
    std::vector<std::string> files;
    DIR *directory = opendir(LOCK_DIRECTORY);
    if (directory == nullptr)
        return files;
    // The leading dot stops base "7" from matching a file that ends in ".17".
    const std::string suffix = "." + name.base;
    while (dirent *entry = readdir(directory)) {
        std::string file = entry->d_name;
        if (file.rfind("LTMP.", 0) == 0 && file.size() > suffix.size() &&
            file.compare(file.size() - suffix.size(), suffix.size(), suffix) == 0)
            files.push_back(std::string(LOCK_DIRECTORY) + "/" + file);
    }
    closedir(directory);
    return files;
}

void removeLockLeftovers(const LockName &name)
{
    // unlink fails on a directory and rmdir on anything else, so the pair clears either kind.
    unlink(name.lockPath.c_str());
    rmdir(name.lockPath.c_str());
    if (!name.link.empty())
        unlink(name.link.c_str());
    if (!name.aside.empty())
        unlink(name.aside.c_str());
    for (const std::string &file : privateLockFiles(name))
        unlink(file.c_str());
}

std::string readFile(const std::string &path)
{
    std::string text;
    // A symbolic link at the path fails to open and reads as empty text, like a missing file.
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW);
    if (fd < 0)
        return text;
    char buffer[256];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    close(fd);
    return text;
}

void writeFile(const std::string &path, const std::string &content, unsigned mode)
{
    // O_EXCL needs the name to be free, and removing it first avoids writing through an old link.
    unlink(path.c_str());
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0)
        return;
    if (!content.empty() && write(fd, content.data(), content.size()) < 0)
        std::perror("writeFile");
    // Unlike the mode given to open, fchmod is not cut down by the umask.
    fchmod(fd, mode);
    close(fd);
}

std::string lockContent(int pid)
{
    char text[32];
    std::snprintf(text, sizeof text, "%10d\n", pid);
    return text;
}
