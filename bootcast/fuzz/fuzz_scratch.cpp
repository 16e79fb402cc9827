/*
 * Gives a fuzz process its own working folder and moves the current directory between that folder
 * and the starting one. make_fuzz_scratch must run first: it opens both folders, and entering or
 * leaving is then just an fchdir to a stored descriptor. An exit handler deletes the tree.
 */
#include "fuzz_scratch.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string scratch;
int scratch_folder = -1; // descriptors of the scratch folder and of the
int home_folder = -1;    // folder libFuzzer started in

int remove_entry(const char* path, const struct stat*, int, struct FTW*)
{
    return std::remove(path);
}

void remove_scratch()
{
    // FTW_DEPTH visits a folder's contents before the folder itself, which remove can delete only
    // when empty; FTW_PHYS keeps the walk from following symbolic links.
    if (!scratch.empty())
        nftw(scratch.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "fuzz scratch folder: %s\n", what);
    std::abort();
}

} // namespace

void make_fuzz_scratch(const char* name)
{
    const char* base = std::getenv("VELMORA_FUZZ_SCRATCH");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/dev/shm") +
                          "/" + name + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        fail("cannot make it");
    scratch = pattern;
    std::atexit(remove_scratch);
    // Opened before the first fchdir, while "." still means the starting folder.
    home_folder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    scratch_folder = open(scratch.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (home_folder < 0 || scratch_folder < 0)
        fail("cannot open it");
    enter_fuzz_scratch();
}

void enter_fuzz_scratch()
{
    if (fchdir(scratch_folder) != 0)
        fail("cannot enter it");
}

void leave_fuzz_scratch()
{
    if (fchdir(home_folder) != 0)
        fail("cannot leave it");
}
