// The preload stand-ins as a program sees them: the GPIO folder's kernel
// rules, streams on GPIO files, spidev requests beyond those the board
// tools use, and the library loaded from a folder of any name.
#include "board_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

namespace {

bool copy_file(const std::string &from, const std::string &to, mode_t mode)
{
    FILE *in = fopen(from.c_str(), "rb");
    FILE *out = fopen(to.c_str(), "wb");
    bool done = in && out;
    char buf[65536];
    size_t got;
    while (done && (got = fread(buf, 1, sizeof buf, in)) > 0)
        done = fwrite(buf, 1, got, out) == got;
    if (in)
        fclose(in);
    if (out && fclose(out) != 0)
        done = false;
    return done && chmod(to.c_str(), mode) == 0;
}

// How many entries a folder holds, "." and ".." left out; -1 when it cannot be read.
int entries_in(const std::string &folder)
{
    DIR *dir = opendir(folder.c_str());
    if (!dir)
        return -1;
    int count = 0;
    while (const dirent *entry = readdir(dir))
        count += std::string(entry->d_name) != "." && std::string(entry->d_name) != "..";
    closedir(dir);
    return count;
}

board_result probe(const std::vector<std::string> &ops,
                   const std::vector<std::string> &options = {})
{
    board_run run;
    run.program = SIM_PROBE_PATH;
    run.args = ops;
    run.options = options;
    return run_board(run);
}

} // namespace

TEST(GpioFolder, FollowsTheKernelsRules)
{
    const std::string g = "/sys/class/gpio/";
    board_result r = probe({
        "w:" + g + "export=5\\n",
        "w:" + g + "export=5\\n",          // exported already
        "r:" + g + "gpio5/direction",      // a new pin is an input
        "w:" + g + "gpio5/value=1\\n",     // not while it is an input
        "w:" + g + "gpio5/direction=high\\n",
        "r:" + g + "gpio5/value",
        "w:" + g + "gpio5/direction=sideways\\n",
        "w:" + g + "gpio5/value=0\\n",
        "r:" + g + "gpio5/value",
        "w:" + g + "unexport=5\\n",
        "w:" + g + "gpio5/value=1\\n",     // gone with the export
        "w:" + g + "unexport=5\\n",
        "w:" + g + "export=0x10\\n",       // the kernel reads base prefixes
        "r:" + g + "gpio16/direction",
        "w:" + g + "export=999\\n",        // no such GPIO
        "w:" + g + "export=seven\\n",
        "w:" + g + "../../../tmp/x=1",     // nothing outside the folder
    });
    EXPECT_TRUE(exited_with(r, 0));
    EXPECT_EQ(r.out, "ok\n"
                     "write:EBUSY\n"
                     "in\\n\n"
                     "write:EPERM\n"
                     "ok\n"
                     "1\\n\n"
                     "write:EINVAL\n"
                     "ok\n"
                     "0\\n\n"
                     "ok\n"
                     "open:ENOENT\n"
                     "write:EINVAL\n"
                     "ok\n"
                     "in\\n\n"
                     "write:EINVAL\n"
                     "write:EINVAL\n"
                     "open:EACCES\n");
    // Every write is logged, refused ones with their error.
    std::vector<std::string> writes = gpio_writes(r.log);
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes[0], "export=5\n=ok");
    EXPECT_EQ(writes[1], "export=5\n=EBUSY");
}

TEST(GpioFolder, StreamsWriteThroughTheSameRules)
{
    const std::string g = "/sys/class/gpio/";
    board_result r = probe({"f:" + g + "export=6\\n", "f:" + g + "export=6\\n",
                            "f:" + g + "gpio6/direction=low\\n", "r:" + g + "gpio6/direction",
                            "f:" + g + "gpio7/value=1\\n"});
    EXPECT_EQ(r.out, "ok\nfclose:EBUSY\nok\nout\\n\nfopen:ENOENT\n");
    EXPECT_EQ(gpio_writes(r.log),
              (std::vector<std::string>{"export=6\n=ok", "export=6\n=EBUSY",
                                        "gpio6/direction=low\n=ok"}));
}

TEST(GpioFolder, InjectedFailures)
{
    const std::string g = "/sys/class/gpio/";
    board_result r = probe({"w:" + g + "export=3\\n", "w:" + g + "export=4\\n",
                            "w:" + g + "gpio4/direction=out\\n"},
                           {"-F", "export@1=ENODEV,direction=EIO"});
    EXPECT_EQ(r.out, "write:other\nok\nwrite:EIO\n");
}

TEST(SpidevEmulation, MessagesOfSeveralTransfersAndOtherRequests)
{
    board_result r = probe({"loop2:/dev/spi0", "odd:/dev/spi0", "rw:/dev/spi0"});
    EXPECT_TRUE(exited_with(r, 0));
    EXPECT_EQ(r.out, "5 4142 434445\nENOTTY\n3 4 00000000\n");
    std::vector<log_entry> messages = events(r.log, "spi-msg");
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(*log_field(messages[1], "tx"), "434445");
    std::vector<log_entry> writes = events(r.log, "spi-write");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(*log_field(writes[0], "tx"), "010203");
}

TEST(SpidevEmulation, WordsWiderThanAByteTakeWholeWords)
{
    // As the kernel's SPI core: 16-bit words need an even length, whether
    // the word size is the device's or the transfer's own; writes too.
    board_result r = probe({"words16:/dev/spi0"});
    EXPECT_TRUE(exited_with(r, 0));
    EXPECT_EQ(r.out, "EINVAL 4 5 EINVAL 4\n");
    std::vector<log_entry> refused = events(r.log, "spi-msg");
    ASSERT_EQ(refused.size(), 3u);
    EXPECT_EQ(*log_field(refused[0], "result"), "EINVAL");
}

TEST(SpidevEmulation, OnlyTheConfiguredPathsAreEmulated)
{
    board_result r = probe({"odd:/dev/spi0", "odd:/dev/spi7"}, {"-D", "/dev/spi7"});
    EXPECT_EQ(r.out, "open:ENOENT\nENOTTY\n");
}

TEST(SpidevEmulation, UnreadableSettingStopsTheProgram)
{
    board_result r = probe({"odd:/dev/spi0"}, {"-f", "mesage"});
    EXPECT_TRUE(exited_with(r, 125));
    EXPECT_EQ(r.err, "spidev stand-in: cannot read the setting BOARDSIM_SPI_FAIL\n");
    r = probe({"odd:/dev/spi0"}, {"-k", "speed=fast"});
    EXPECT_TRUE(exited_with(r, 125));
    EXPECT_EQ(r.err, "spidev stand-in: cannot read the setting BOARDSIM_SPI_KEEP\n");
}

// The stand-ins' library and the program in a folder whose path holds a
// blank, a colon, a comma, a dollar sign and a non-ASCII letter, below a
// folder only its owner may enter (where a build folder may well lie):
// the program still runs with its stand-ins, and the preload list's links
// are gone afterwards.
TEST(Loading, StandInsFromAFolderOfAnyName)
{
    const std::string base = make_test_folder();
    ASSERT_FALSE(base.empty());
    ASSERT_EQ(chmod(base.c_str(), 0700), 0);
    const std::string folder = base + "/a b:c,d$LIB \xc3\xa9";
    const std::string tmpdir = base + "/tmp";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(tmpdir.c_str(), 0700), 0);
    ASSERT_TRUE(copy_file(SPIDEVSIM_PATH, folder + "/libspidevsim.so", 0755));
    ASSERT_TRUE(copy_file(SIM_PROBE_PATH, folder + "/sim_probe", 0755));

    const char *old_tmpdir = getenv("TMPDIR");
    const std::string kept_tmpdir = old_tmpdir ? old_tmpdir : "";
    setenv("TMPDIR", tmpdir.c_str(), 1); // where boardsim makes the links
    board_run run;
    run.program = folder + "/sim_probe";
    run.args = {"loop2:/dev/spi0", "w:/sys/class/gpio/export=5\\n", "r:/sys/class/gpio/gpio5/value"};
    run.options = {"-p", folder + "/libspidevsim.so"};
    run.folder = folder;
    board_result r = run_board(run);
    if (old_tmpdir)
        setenv("TMPDIR", kept_tmpdir.c_str(), 1);
    else
        unsetenv("TMPDIR");
    const int left = entries_in(tmpdir);
    remove_test_folder(base);

    EXPECT_TRUE(exited_with(r, 0)) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "5 4142 434445\nok\n0\\n\n");
    EXPECT_EQ(events(r.log, "spi-msg").size(), 2u); // one per transfer
    EXPECT_EQ(gpio_writes(r.log), (std::vector<std::string>{"export=5\n=ok"}));
    EXPECT_EQ(left, 0);
}

// A preload library that is not there: boardsim says which, and the
// program never starts.
TEST(Loading, MissingLibraryIsNamedAndNothingRuns)
{
    board_result r = probe({"loop2:/dev/spi0"}, {"-p", "/nonexistent/libspidevsim.so"});
    EXPECT_TRUE(exited_with(r, 2));
    EXPECT_EQ(r.err, "boardsim: preload library /nonexistent/libspidevsim.so: No such file or directory\n");
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.log.empty());
}
