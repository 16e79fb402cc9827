// The preload list: whatever the libraries' paths hold, the list it gives
// is one that neither the loader nor qemu-user splits, each entry leads to
// its library, and nothing of it is left once removed.
#include "preload_list.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
    return remove(path);
}

void make_file(const std::string &path)
{
    FILE *file = fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr) << path;
    fputs("not really a library\n", file);
    fclose(file);
}

bool same_file(const std::string &a, const std::string &b)
{
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// The names in a folder, "." and ".." left out.
std::vector<std::string> names_in(const std::string &folder)
{
    std::vector<std::string> names;
    DIR *dir = opendir(folder.c_str());
    if (!dir)
        return names;
    while (const dirent *entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(dir);
    return names;
}

bool starts_with(const std::string &text, const std::string &start)
{
    return text.compare(0, start.size(), start) == 0;
}

// Every test gets a scratch folder and a TMPDIR of its own in it, and the
// old TMPDIR back afterwards.
class PreloadList : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/preload-list-test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        scratch = pattern;
        const char *old = getenv("TMPDIR");
        had_tmpdir = old != nullptr;
        old_tmpdir = old ? old : "";
        tmpdir = scratch + "/tmp";
        ASSERT_EQ(mkdir(tmpdir.c_str(), 0700), 0);
        setenv("TMPDIR", tmpdir.c_str(), 1);
    }
    void TearDown() override
    {
        if (had_tmpdir)
            setenv("TMPDIR", old_tmpdir.c_str(), 1);
        else
            unsetenv("TMPDIR");
        nftw(scratch.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    }

    std::string scratch;
    std::string tmpdir;
    std::string old_tmpdir;
    bool had_tmpdir = false;
};

struct folder_case {
    const char *what;
    const char *folder; // where the second library lies, in the scratch folder
};

void PrintTo(const folder_case &c, std::ostream *out)
{
    *out << c.what;
}

class LibraryFolder : public PreloadList, public testing::WithParamInterface<folder_case> {};

} // namespace

TEST_P(LibraryFolder, ListIsOneEntryPerLibraryLeadingToIt)
{
    const std::string plain = scratch + "/libplain.so";
    const std::string odd_folder = scratch + "/" + GetParam().folder;
    const std::string odd = odd_folder + "/lib odd:$LIB,x.so";
    ASSERT_EQ(mkdir(odd_folder.c_str(), 0755), 0);
    make_file(plain);
    make_file(odd);

    preload_list list;
    ASSERT_EQ(make_preload_list({plain, odd}, &list), 0) << list.problem;
    ASSERT_EQ(list.links.size(), 2u);
    EXPECT_EQ(list.value, list.links[0] + ":" + list.links[1]);
    EXPECT_EQ(list.value.find_first_of(" \t\n,$"), std::string::npos) << list.value;
    EXPECT_EQ(list.links[0], list.folder + "/1-libplain.so");
    EXPECT_EQ(list.links[1], list.folder + "/2-lib_odd__LIB_x.so");
    EXPECT_TRUE(same_file(list.links[0], plain));
    EXPECT_TRUE(same_file(list.links[1], odd));
    // Private: only this user reaches the links, and only this user could
    // put something else behind them.
    struct stat status;
    ASSERT_EQ(stat(list.folder.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    EXPECT_EQ(status.st_uid, geteuid());

    const std::string folder = list.folder;
    remove_preload_list(&list);
    EXPECT_NE(access(folder.c_str(), F_OK), 0);
    EXPECT_EQ(list.value, "");
    EXPECT_TRUE(list.links.empty());
    EXPECT_TRUE(names_in(tmpdir).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, LibraryFolder,
    testing::Values(folder_case{"blank", "a b"}, folder_case{"colon", "a:b"},
                    folder_case{"comma", "a,b"}, folder_case{"dollar", "$ORIGIN"},
                    folder_case{"tab_and_line_feed", "a\tb\nc"},
                    folder_case{"non_ascii_letter", "caf\xc3\xa9"}),
    [](const testing::TestParamInfo<folder_case> &info) { return std::string(info.param.what); });

// The links' folder is made under TMPDIR when its path would split no
// list, else under /tmp.
TEST_F(PreloadList, FolderUnderTmpdirWhenItsPathSplitsNothing)
{
    const std::string library = scratch + "/libx.so";
    make_file(library);
    const std::string split_tmpdir = scratch + "/my tmp";
    ASSERT_EQ(mkdir(split_tmpdir.c_str(), 0700), 0);

    const struct {
        std::string tmpdir;
        std::string base;
    } cases[] = {
        {tmpdir, tmpdir + "/velmora-preload."},
        {split_tmpdir, "/tmp/velmora-preload."},
        {"relative/tmp", "/tmp/velmora-preload."},
    };
    for (const auto &c : cases) {
        setenv("TMPDIR", c.tmpdir.c_str(), 1);
        preload_list list;
        ASSERT_EQ(make_preload_list({library}, &list), 0) << list.problem;
        EXPECT_TRUE(starts_with(list.folder, c.base)) << c.tmpdir << ": " << list.folder;
        EXPECT_EQ(list.folder.size(), c.base.size() + 6) << list.folder;
        EXPECT_TRUE(same_file(list.value, library)) << list.value;
        remove_preload_list(&list);
    }
    EXPECT_TRUE(names_in(split_tmpdir).empty());
}

// A library that is not there is named, and nothing is made.
TEST_F(PreloadList, MissingLibraryIsNamedAndNothingIsMade)
{
    const std::string library = scratch + "/libx.so";
    make_file(library);
    const std::string missing = scratch + "/no such/libspidevsim.so";

    preload_list list;
    errno = 0;
    EXPECT_EQ(make_preload_list({library, missing}, &list), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(list.problem, "preload library " + missing + ": No such file or directory");
    EXPECT_EQ(list.value, "");
    EXPECT_EQ(list.folder, "");
    EXPECT_TRUE(names_in(tmpdir).empty());
    remove_preload_list(&list); // allowed after a failure
}

// A relative path is taken from the current folder: the link leads there,
// not into the links' own folder.
TEST_F(PreloadList, RelativePathIsTakenFromTheCurrentFolder)
{
    make_file(scratch + "/libx.so");
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(scratch.c_str()), 0);
    preload_list list;
    const int made = make_preload_list({"libx.so"}, &list);
    ASSERT_EQ(chdir(here), 0);
    ASSERT_EQ(made, 0) << list.problem;

    char target[4096];
    const ssize_t length = readlink(list.links[0].c_str(), target, sizeof target - 1);
    ASSERT_GT(length, 0);
    EXPECT_EQ(std::string(target, static_cast<size_t>(length)), scratch + "/libx.so");
    EXPECT_TRUE(same_file(list.value, scratch + "/libx.so"));
    remove_preload_list(&list);
}

// What the environment's LD_PRELOAD already holds (a sanitizer's runtime
// must be loaded first) comes first.
TEST(PreloadValue, ExistingListComesFirst)
{
    preload_list list;
    list.value = "/tmp/velmora-preload.abcdef/1-libspidevsim.so";
    EXPECT_EQ(preload_value(list, nullptr), list.value);
    EXPECT_EQ(preload_value(list, ""), list.value);
    EXPECT_EQ(preload_value(list, "/usr/lib/x86_64-linux-gnu/libasan.so.8"),
              "/usr/lib/x86_64-linux-gnu/libasan.so.8:" + list.value);
}
