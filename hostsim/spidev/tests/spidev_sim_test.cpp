// The preload stand-ins as a program sees them: the GPIO folder's kernel
// rules, streams on GPIO files, and spidev requests beyond those the board
// tools use.
#include "board_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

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
