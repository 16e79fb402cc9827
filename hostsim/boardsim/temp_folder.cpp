/*
 * Makes a uniquely named folder for one run and deletes it with its contents; an empty path stands
 * for "no folder" in both directions.
 */
#include "temp_folder.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <ftw.h>
#include <unistd.h>

std::string make_temp_folder()
{
    const char *base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/boardsim.XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data()))
        return std::string();
    return std::string(name.data());
}

static int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
    // FTW_DEPTH hands over a folder's contents before the folder, so it is empty by now.
    remove(path);
    return 0;
}

void remove_tree(const std::string &path)
{
    if (!path.empty())
        nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}
