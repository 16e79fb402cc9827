/*
 * Builds, empties and removes a folder tree of directories, symbolic links and small text files
 * shaped like sysfs. The builders share no state but the tree on disk: each takes the root path
 * and adds to what is there. makeTree comes first, as it has clearTree create the base folders,
 * among them sys/class/tty, where the tty builders place their class links. Errors of single file
 * operations are ignored; only makeTree reports one, by an empty path when it gets no folder.
 */
#include "sysfs_tree.h"

#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Empty parts are skipped, so doubled and trailing slashes do not matter: "bus//usb/" gives bus
// and usb.
std::vector<std::string> partsOf(const std::string &path)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos)
            slash = path.size();
        if (slash > start)
            parts.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return parts;
}

// Makes every folder of `path` (relative to `root`).
void makeFolders(const std::string &root, const std::string &path)
{
    std::string made = root;
    for (const std::string &part : partsOf(path)) {
        made += "/" + part;
        // mkdir fails on a folder that exists already, which is ignored, so paths with a common
        // beginning can be made one after the other.
        mkdir(made.c_str(), 0755);
    }
}

// The relative link from the folder `from` to `to`, both relative to
// sys/, as the kernel makes its links: up to the nearest folder above the
// link that also holds the target's parent, then down to the target.
std::string relativeLink(const std::string &from, const std::string &to)
{
    std::vector<std::string> source = partsOf(from), target = partsOf(to);
    size_t common = 0;
    // The last part of the target is kept out of the match, so the link names it even when the
    // target lies above the link: from devices/platform/serial8250/tty/ttyS2 to
    // devices/platform/serial8250, common stops at 2 and the link is ../../../serial8250.
    while (common < source.size() && common + 1 < target.size() && source[common] == target[common])
        ++common;
    std::string link;
    for (size_t up = common; up < source.size(); ++up)
        link += "../";
    for (size_t down = common; down < target.size(); ++down)
        link += target[down] + (down + 1 < target.size() ? "/" : "");
    return link;
}

// The link sys/<folder>/<name> pointing at sys/<target>.
void addLink(const std::string &root, const std::string &folder, const std::string &name,
             const std::string &target)
{
    std::string path = root + "/sys/" + folder + "/" + name;
    symlink(relativeLink(folder, target).c_str(), path.c_str());
}

void writeAttribute(const std::string &root, const std::string &folder, const std::string &name,
                    const std::string &value)
{
    std::FILE *file = std::fopen((root + "/sys/" + folder + "/" + name).c_str(), "w");
    if (file == nullptr)
        return;
    std::fprintf(file, "%s\n", value.c_str());
    std::fclose(file);
}

int removeEntry(const char *path, const struct stat *, int, FTW *)
{
    return remove(path);
}

} // namespace

std::string makeTree()
{
    char folder[] = "/tmp/rsxrootXXXXXX";
    if (mkdtemp(folder) == nullptr)
        return "";
    clearTree(folder);
    return folder;
}

void clearTree(const std::string &root)
{
    // FTW_DEPTH hands over a folder after its contents, since remove takes only empty folders;
    // FTW_PHYS keeps the walk from following links, some of which lead back up the tree. In a
    // fresh folder both parts are absent and nftw just fails.
    for (const char *part : {"/sys", "/dev"})
        nftw((root + part).c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    for (const char *folder : {"sys/class/tty", "sys/devices", "sys/bus", "dev"})
        makeFolders(root, folder);
}

void removeTree(const std::string &root)
{
    if (!root.empty())
        nftw(root.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

void addDevice(const std::string &root, const std::string &path, const std::string &bus,
               const std::string &driver, const Attributes &attributes)
{
    const std::string folder = "devices/" + path;
    // The folder has to exist before its links and attribute files, as neither symlink nor fopen
    // makes one.
    makeFolders(root, "sys/" + folder);
    if (!bus.empty()) {
        makeFolders(root, "sys/bus/" + bus + "/drivers");
        addLink(root, folder, "subsystem", "bus/" + bus);
    }
    if (!driver.empty()) {
        makeFolders(root, "sys/bus/" + bus + "/drivers/" + driver);
        addLink(root, folder, "driver", "bus/" + bus + "/drivers/" + driver);
    }
    writeAttribute(root, folder, "uevent", driver.empty() ? "" : "DRIVER=" + driver);
    // Written after uevent and with mode "w", so a pair named uevent replaces the line above.
    for (const auto &attribute : attributes)
        writeAttribute(root, folder, attribute.first, attribute.second);
}

void addTty(const std::string &root, const std::string &parent, const std::string &name,
            const Attributes &attributes)
{
    const std::string folder = "devices/" + parent + "/tty/" + name;
    makeFolders(root, "sys/" + folder);
    addLink(root, folder, "subsystem", "class/tty");
    addLink(root, folder, "device", "devices/" + parent);
    addLink(root, "class/tty", name, folder);
    writeAttribute(root, folder, "uevent", "MAJOR=188\nMINOR=0\nDEVNAME=" + name);
    writeAttribute(root, folder, "dev", "188:0");
    for (const auto &attribute : attributes)
        writeAttribute(root, folder, attribute.first, attribute.second);
}

void addVirtualTty(const std::string &root, const std::string &name)
{
    const std::string folder = "devices/virtual/tty/" + name;
    makeFolders(root, "sys/" + folder);
    addLink(root, folder, "subsystem", "class/tty");
    addLink(root, "class/tty", name, folder);
    writeAttribute(root, folder, "uevent", "MAJOR=4\nMINOR=0\nDEVNAME=" + name);
}
