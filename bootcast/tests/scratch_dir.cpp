/*
 * Gives each test a private directory and moves whole files in and out of byte vectors. SetUp
 * creates the directory under TMPDIR or /tmp and keeps its path in dir. TearDown deletes the tree
 * found there.
 */
#include "scratch_dir.h"

#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

// A file that cannot be opened and an empty file both give an empty vector; file_exists tells a
// missing file from an empty one.
std::vector<uint8_t> read_file(const std::string& path)
{
    std::vector<uint8_t> bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return bytes;
    uint8_t buffer[4096];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + count);
    std::fclose(file);
    return bytes;
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    if (!bytes.empty()) {
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    }
    ASSERT_EQ(std::fclose(file), 0);
}

bool file_exists(const std::string& path)
{
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

namespace {

int remove_entry(const char* path, const struct stat*, int, struct FTW*)
{
    return std::remove(path);
}

} // namespace

void ScratchDirTest::SetUp()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                          "/bootcast-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    // Set only once mkdtemp has succeeded and replaced the X's in place, so after a failure dir
    // stays empty and TearDown skips the walk.
    dir = pattern;
}

void ScratchDirTest::TearDown()
{
    if (!dir.empty()) {
        EXPECT_EQ(nftw(dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS), 0)
            << "the scratch folder " << dir << " is left behind";
    }
}
