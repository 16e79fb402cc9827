// busprobe run end to end under the stand-ins.
#include "board_run.h"
#include "c_library_wording.h"
#include "programs.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Builds the settings lines that busprobe prints before its dump. Both speeds come in as text, so
// the caller states each figure by hand and no division is repeated here: 1999 Hz goes with "1"
// KHz, the fraction being dropped.
std::string report(int mode, int bits, const char *speed_hz, const char *speed_khz)
{
    return "spi mode: " + std::to_string(mode) + "\nbits per word: " + std::to_string(bits) +
           "\nmax speed: " + speed_hz + " Hz (" + speed_khz + " KHz)\n";
}

// Runs busprobe once with args as its own command line. The options are not seen by busprobe: they
// set up the simulated board, for instance {"-f", "open=ENOENT"} to make a call fail.
board_result probe(const std::vector<std::string> &args,
                   const std::vector<std::string> &options = {})
{
    board_run run;
    run.program = busprobe_path;
    run.args = args;
    run.options = options;
    return run_board(run);
}

// The program's whole usage text, compared character for character: the blank after "bits per
// word" and the empty last line belong to it. The name is a parameter because the text starts with
// the path the program was run by.
std::string usage(const std::string &prog)
{
    return "Usage: " + prog + " [-DsbdlHOLC3]\n"
           "  -D --device   device to use (default /dev/spidev1.1)\n"
           "  -s --speed    max speed (Hz)\n"
           "  -d --delay    delay (usec)\n"
           "  -b --bpw      bits per word \n"
           "  -l --loop     loopback\n"
           "  -H --cpha     clock phase\n"
           "  -O --cpol     clock polarity\n"
           "  -L --lsb      least significant bit first\n"
           "  -C --cs-high  chip select active high\n"
           "  -3 --3wire    SI/SO signals shared\n"
           "\n";
}

std::string field(const log_entry &entry, const char *key)
{
    const std::string *value = log_field(entry, key);
    return value ? *value : "<none>";
}

} // namespace

// With -l the bytes sent come back, so the dump equals the test message. Mode 32 is the loopback
// bit alone, and the blank after the last byte is part of the output.
TEST(Busprobe, LoopbackShowsTheTestMessage)
{
    board_result r = probe({"-l"});
    EXPECT_TRUE(exited_with(r, 0));
    EXPECT_EQ(r.out, report(32, 8, "500000", "500") + "\nF0 AA 0F AA 55 \n");
    EXPECT_EQ(r.err, "");

    // One message of one transfer: 5 bytes, speed and word size left to the device.
    std::vector<log_entry> messages = events(r.log, "spi-msg");
    // An assertion that ends the test, because the checks below index messages[0].
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(field(messages[0], "tx"), "F0AA0FAA55");
    EXPECT_EQ(field(messages[0], "len"), "5");
    EXPECT_EQ(field(messages[0], "speed_hz"), "0");
    EXPECT_EQ(field(messages[0], "bits"), "0");
    EXPECT_EQ(field(messages[0], "delay_usecs"), "0");
    EXPECT_EQ(field(messages[0], "cs_change"), "0");
    // The descriptor is closed at the end.
    ASSERT_FALSE(r.log.empty());
    EXPECT_EQ(r.log.back().event, "spi-close");
}

// Without loopback the simulated device answers zeros. A dump of the send buffer would print F0 AA
// 0F AA 55 here too, so this case tells the two buffers apart.
TEST(Busprobe, DumpShowsWhatCameBackNotWhatWasSent)
{
    board_result r = probe({});
    EXPECT_TRUE(exited_with(r, 0));
    EXPECT_EQ(r.out, report(0, 8, "500000", "500") + "\n00 00 00 00 00 \n");
}

// One command line with the values expected at the driver and in the report. The fields from mode
// to delay hold what is left after parsing and cutting to width, not the number typed: -d 70000 is
// listed as delay 4464.
struct option_case {
    std::vector<std::string> args;
    int mode;
    int bits;
    uint32_t speed;
    unsigned delay;
    // A text of its own because the report can differ from the value written: for -s -1 the driver
    // gets 4294967295, while the line shows -1 Hz next to 4294967 KHz.
    const char *speed_line; // "max speed: ..." as reported
};

// Adds nothing to the gtest base; it gives TEST_P and the table of rows below a common suite name.
class BusprobeOptions : public testing::TestWithParam<option_case> {};

TEST_P(BusprobeOptions, SetTheDeviceAndTheReport)
{
    const option_case &c = GetParam();
    board_result r = probe(c.args);
    ASSERT_TRUE(exited_with(r, 0)) << r.err;
    // Just the start of the output is compared. The dump that follows depends on loopback, which
    // some rows switch on and others do not.
    const std::string expected = "spi mode: " + std::to_string(c.mode) + "\nbits per word: " +
                                 std::to_string(c.bits) + "\n" + c.speed_line + "\n";
    EXPECT_EQ(r.out.substr(0, expected.size()), expected);

    // What went to the driver.
    std::string written_mode, written_bits, written_speed;
    // A later write of the same setting replaces an earlier one, so the last value sent is judged.
    // A setting that was never written leaves its string empty, which fails the comparisons below.
    for (const log_entry &e : events(r.log, "spi-ioctl")) {
        if (field(e, "request") == "wr_mode")
            written_mode = field(e, "value");
        if (field(e, "request") == "wr_bits")
            written_bits = field(e, "value");
        if (field(e, "request") == "wr_speed")
            written_speed = field(e, "value");
    }
    EXPECT_EQ(written_mode, std::to_string(c.mode));
    EXPECT_EQ(written_bits, std::to_string(c.bits));
    EXPECT_EQ(written_speed, std::to_string(c.speed));
    std::vector<log_entry> messages = events(r.log, "spi-msg");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(field(messages[0], "delay_usecs"), std::to_string(c.delay));
}

// The mode is a sum of flag bits: -H 1, -O 2, -C 4, -L 8, -3 16 and -l 32, so all six give 63 and
// -L with -3 gives 24. Giving -H twice still yields 1, since bits are set and not added. Cut
// values work out as 264 - 256 = 8 for the word size and 70000 - 65536 = 4464 for the delay. For
// the speed, 4294967297 is 2^32 + 1 and leaves 1. "--sp" relies on getopt_long accepting an
// unambiguous start of a long name.
INSTANTIATE_TEST_SUITE_P(
    Forms, BusprobeOptions,
    testing::Values(
        option_case{{"-H", "-O"}, 3, 8, 500000, 0, "max speed: 500000 Hz (500 KHz)"},
        option_case{{"--cpha", "--cpol"}, 3, 8, 500000, 0, "max speed: 500000 Hz (500 KHz)"},
        option_case{{"-H", "-H"}, 1, 8, 500000, 0, "max speed: 500000 Hz (500 KHz)"},
        option_case{{"-HOCL3l"}, 63, 8, 500000, 0, "max speed: 500000 Hz (500 KHz)"},
        option_case{{"--loop", "--cpha", "--cpol", "--lsb", "--cs-high", "--3wire"}, 63, 8,
                    500000, 0, "max speed: 500000 Hz (500 KHz)"},
        option_case{{"-C"}, 4, 8, 500000, 0, "max speed: 500000 Hz (500 KHz)"},
        option_case{{"-L", "-3"}, 24, 8, 500000, 0, "max speed: 500000 Hz (500 KHz)"},
        // Values are cut to the field's width; reading stops at the first non-digit.
        option_case{{"-b", "264"}, 0, 8, 500000, 0, "max speed: 500000 Hz (500 KHz)"},
        option_case{{"--bpw=7"}, 0, 7, 500000, 0, "max speed: 500000 Hz (500 KHz)"},
        option_case{{"-d", "70000"}, 0, 8, 500000, 4464, "max speed: 500000 Hz (500 KHz)"},
        option_case{{"--delay", "-1"}, 0, 8, 500000, 65535, "max speed: 500000 Hz (500 KHz)"},
        option_case{{"-s", "1M"}, 0, 8, 1, 0, "max speed: 1 Hz (0 KHz)"},
        option_case{{"-s", "fast"}, 0, 8, 0, 0, "max speed: 0 Hz (0 KHz)"},
        option_case{{"--speed=1999"}, 0, 8, 1999, 0, "max speed: 1999 Hz (1 KHz)"},
        option_case{{"--sp", " +100000"}, 0, 8, 100000, 0, "max speed: 100000 Hz (100 KHz)"},
        option_case{{"-s", "-1"}, 0, 8, 4294967295u, 0, "max speed: -1 Hz (4294967 KHz)"},
        // Numbers of any length keep their low bits, on the board as on a PC.
        option_case{{"-s", "4294967297"}, 0, 8, 1, 0, "max speed: 1 Hz (0 KHz)"},
        option_case{{"--speed=18446744073709551617"}, 0, 8, 1, 0, "max speed: 1 Hz (0 KHz)"},
        option_case{{"-b", "4294967304"}, 0, 8, 500000, 0, "max speed: 500000 Hz (500 KHz)"},
        option_case{{"-d", "-4294967297"}, 0, 8, 500000, 65535, "max speed: 500000 Hz (500 KHz)"},
        // The last value wins; words that are not options are passed over
        // (getopt_long reorders the arguments, with glibc and musl alike).
        option_case{{"-s", "10", "extra", "-s", "20"}, 0, 8, 20, 0, "max speed: 20 Hz (0 KHz)"}),
    [](const testing::TestParamInfo<option_case> &info) {
        // gtest wants distinct test names without dashes or blanks, which the arguments contain,
        // so the name is made from the row's index together with them.
        return case_name(info.index, info.param.args);
    });

TEST(Busprobe, DeviceOptionChoosesTheNode)
{
    for (const char *form : {"-D", "--device"}) {
        // The node is named twice: once for busprobe to open and once for the simulated board to
        // provide.
        board_result r = probe({form, "/dev/spidev1.1", "-l"}, {"-D", "/dev/spidev1.1"});
        EXPECT_TRUE(exited_with(r, 0)) << form;
        std::vector<log_entry> opens = events(r.log, "spi-open");
        ASSERT_EQ(opens.size(), 1u);
        EXPECT_EQ(field(opens[0], "path"), "/dev/spidev1.1");
    }
}

// The report has to come from the settings read back, not from the options. -l asks for mode 32,
// yet mode 0 is reported and the dump stays zero; 1999 Hz shows as 1 KHz.
TEST(Busprobe, ReportShowsWhatTheDriverKept)
{
    // A controller without loopback that runs at 1999 Hz whatever is asked.
    board_result r = probe({"-l", "-b", "0"}, {"-k", "mode=0,speed=1999"});
    EXPECT_TRUE(exited_with(r, 0));
    // Word size 0 stands for 8 bits in the driver.
    EXPECT_EQ(r.out, report(0, 8, "1999", "1") + "\n00 00 00 00 00 \n");
}

// A bad command line yields getopt's line on standard error, the usage text on standard output and
// status 1, all before the device is touched. "--c" is ambiguous because --cpha, --cpol and
// --cs-high start with it.
TEST(Busprobe, BadOptionsEndInTheUsageText)
{
    struct bad_case {
        std::vector<std::string> args;
        getopt_complaint complaint;
        const char *option;
    };
    const bad_case cases[] = {
        {{"-x"}, UNKNOWN_OPTION, "x"},
        {{"-h"}, UNKNOWN_OPTION, "h"},
        {{"-l", "-s"}, MISSING_ARGUMENT, "s"},
        {{"--speed"}, MISSING_LONG_ARGUMENT, "speed"},
        {{"--bogus"}, UNKNOWN_LONG_OPTION, "bogus"},
        {{"--c"}, AMBIGUOUS_LONG_OPTION, "c"},
    };
    for (const bad_case &c : cases) {
        board_result r = probe(c.args);
        EXPECT_TRUE(exited_with(r, 1)) << c.args[0];
        EXPECT_EQ(r.out, usage(busprobe_path)) << c.args[0];
        const std::string diagnostic =
            program_wording().diagnostic(c.complaint, busprobe_path, c.option);
        // Compares the beginning alone, since glibc continues the ambiguous-option line with its
        // list of candidates. An error text shorter than the expected start fails as well.
        EXPECT_EQ(r.err.compare(0, diagnostic.size(), diagnostic), 0) << c.args[0] << ": " << r.err;
        EXPECT_TRUE(events(r.log, "spi-open").empty()) << "no device is opened";
    }
}

// A call made to fail and the perror line expected from it. A rule without "=ERRNO", such as
// "rd_mode", makes the call fail with EIO.
struct failure_case {
    const char *rule;
    const char *text; // before the colon
    int error;        // whose description follows
};

class BusprobeFailures : public testing::TestWithParam<failure_case> {};

// A failing call ends the program through abort, so the run is judged by its signal and not by an
// exit status.
TEST_P(BusprobeFailures, AbortWithTheirText)
{
    const failure_case &c = GetParam();
    board_result r = probe({"-l"}, {"-f", c.rule});
    EXPECT_TRUE(killed_by(r, SIGABRT)) << "status " << r.status;
    EXPECT_EQ(r.err, std::string(c.text) + ": " + program_wording().error_text(c.error) + "\n");
    // The report lines come only after every settings call succeeded.
    const bool message_failed = std::string(c.rule).compare(0, 7, "message") == 0;
    // abort need not flush stdio buffers, so the report must already have left the program when
    // the message fails.
    EXPECT_EQ(r.out, message_failed ? report(32, 8, "500000", "500") : "");
    if (!message_failed) {
        // A failed setting must stop the run before anything is transferred.
        EXPECT_TRUE(events(r.log, "spi-msg").empty());
    }
}

// One row for each of the eight calls, in the order open, mode, word size, speed, message.
INSTANTIATE_TEST_SUITE_P(
    EachCall, BusprobeFailures,
    testing::Values(
        failure_case{"open=ENOENT", "can't open device", ENOENT},
        failure_case{"wr_mode=EINVAL", "can't set spi mode", EINVAL},
        failure_case{"rd_mode", "can't get spi mode", EIO},
        failure_case{"wr_bits=EINVAL", "can't set bits per word", EINVAL},
        failure_case{"rd_bits", "can't get bits per word", EIO},
        failure_case{"wr_speed=EINVAL", "can't set max speed hz", EINVAL},
        failure_case{"rd_speed", "can't get max speed hz", EIO},
        failure_case{"message=ETIMEDOUT", "can't send spi message", ETIMEDOUT}),
    [](const testing::TestParamInfo<failure_case> &info) {
        return case_name(info.index, {info.param.rule});
    });

// Five bytes are two and a half 16-bit words. The settings calls succeed, so the report still
// appears before the failure.
TEST(Busprobe, SixteenBitWordsDoNotFitTheFiveByteMessage)
{
    // The driver takes the word size; the SPI core then refuses a message
    // that is not a whole number of 2-byte words.
    board_result r = probe({"-b", "16"});
    EXPECT_TRUE(killed_by(r, SIGABRT)) << "status " << r.status;
    EXPECT_EQ(r.out, report(0, 16, "500000", "500"));
    // Written out directly because glibc and musl word EINVAL alike.
    EXPECT_EQ(r.err, "can't send spi message: Invalid argument\n");
}

TEST(Busprobe, MissingDeviceNodeEndsBeforeAnyReport)
{
    // The missing path lies in a newly made folder, so no real node can have that name. Here the
    // open fails by itself, without a failure rule.
    const std::string folder = make_test_folder();
    board_result r = probe({"-D", folder + "/no-such-spidev"});
    remove_test_folder(folder);
    EXPECT_TRUE(killed_by(r, SIGABRT));
    EXPECT_EQ(r.err, "can't open device: " + program_wording().error_text(ENOENT) + "\n");
    EXPECT_EQ(r.out, "");
}
