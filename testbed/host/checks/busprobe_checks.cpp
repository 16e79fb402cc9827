// busprobe on the real spi-imx and spidev drivers of Debian's armmp kernel
// (QEMU's sabrelite): /dev/spidev0.0 is the flash on ECSPI1, chip select by
// GPIO, whose received bytes QEMU logs; /dev/spidev4.0 is QEMU's ads7846 on
// ECSPI5, native chip select, which answers.
#include "scenario_test.h"
#include "wire_log.h"

#include <algorithm>
#include <cstdlib>

namespace {

// What QEMU's ads7846 answers to F0 AA 0F AA 55; the flash answers zeros.
const char *const ADS7846_REPLY = "B8 B8 B8 7D 7D ";
const char *const FLASH_REPLY = "00 00 00 00 00 ";
const char *const TEST_MESSAGE = "f0 aa 0f aa 55";

const char *const NODES[] = {"/dev/spidev0.0", "/dev/spidev4.0"};

struct probe_case {
    const char *options;
    int mode[2];        // spi mode reported on each node
    int bits;
    const char *speed;  // the rest of the "max speed: " line
    const char *error;  // the fatal error's text, or null when the run succeeds
    bool report;        // the three report lines are printed
    bool reply_checked; // the dump is QEMU's device reply (not so in loopback)
};

const probe_case CASES[] = {
    {"", {0, 0}, 8, "500000 Hz (500 KHz)", nullptr, true, true},
    {"-H", {1, 1}, 8, "500000 Hz (500 KHz)", nullptr, true, true},
    {"-O", {2, 2}, 8, "500000 Hz (500 KHz)", nullptr, true, true},
    {"-H -O", {3, 3}, 8, "500000 Hz (500 KHz)", nullptr, true, true},
    // With a GPIO chip select spidev keeps SPI_CS_HIGH to itself: it reads
    // back as mode 0 on ECSPI1, as written on ECSPI5.
    {"-C", {0, 4}, 8, "500000 Hz (500 KHz)", nullptr, true, true},
    // QEMU's ECSPI has no loopback: the device still answers.
    {"-l", {32, 32}, 8, "500000 Hz (500 KHz)", nullptr, true, false},
    {"-b 7", {0, 0}, 7, "500000 Hz (500 KHz)", nullptr, true, false},
    {"-s 1999", {0, 0}, 8, "1999 Hz (1 KHz)", nullptr, true, true},
    {"-d 100", {0, 0}, 8, "500000 Hz (500 KHz)", nullptr, true, true},
    // Refused by the driver: the program's fatal-error path.
    {"-L", {0, 0}, 8, "", "can't set spi mode: Invalid argument", false, false},
    {"-3", {0, 0}, 8, "", "can't set spi mode: Invalid argument", false, false},
    {"-s 0", {0, 0}, 8, "", "can't set max speed hz: Invalid argument", false, false},
    // 16-bit words need an even length; the 5-byte message is refused.
    {"-b 16", {0, 0}, 16, "500000 Hz (500 KHz)", "can't send spi message: Invalid argument", true, false},
};

std::string title(const char *node, const probe_case &c)
{
    return std::string("busprobe -D ") + node + (*c.options ? " " : "") + c.options;
}

class Busprobe : public ScenarioTest {
protected:
    Busprobe() : ScenarioTest("busprobe") {}
};

TEST_F(Busprobe, ReportLinesDumpAndFatalErrors)
{
    for (int node = 0; node < 2; ++node) {
        for (const probe_case &c : CASES) {
            const std::string name = title(NODES[node], c);
            SCOPED_TRACE(name);
            std::vector<std::string> lines = step(name);
            std::vector<std::string> report = lines_starting(lines, "spi mode: ");
            std::vector<std::string> dump_and_status;
            if (c.report) {
                std::vector<std::string> want = {"spi mode: " + std::to_string(c.mode[node]),
                                                 "bits per word: " + std::to_string(c.bits),
                                                 std::string("max speed: ") + c.speed};
                auto at = std::find(lines.begin(), lines.end(), want[0]);
                ASSERT_NE(at, lines.end()) << "no report lines";
                EXPECT_EQ(std::vector<std::string>(at, at + std::min<long>(3, lines.end() - at)), want);
            } else {
                EXPECT_TRUE(report.empty()) << "report lines before the refusal";
            }
            const std::vector<std::string> status = lines_starting(lines, "status: ");
            if (c.error != nullptr) {
                EXPECT_NE(std::find(lines.begin(), lines.end(), c.error), lines.end()) << "no \"" << c.error << "\"";
                EXPECT_EQ(status, std::vector<std::string>{"status: 134"}) << "not ended by the abort signal";
                EXPECT_TRUE(lines_starting(lines, FLASH_REPLY).empty() && lines_starting(lines, ADS7846_REPLY).empty());
                continue;
            }
            EXPECT_EQ(status, std::vector<std::string>{"status: 0"});
            auto blank = std::find(lines.begin(), lines.end(), "");
            ASSERT_TRUE(blank != lines.end() && blank + 1 != lines.end()) << "no dump";
            if (c.reply_checked) {
                EXPECT_EQ(*(blank + 1), node == 0 ? FLASH_REPLY : ADS7846_REPLY);
            }
        }
    }
}

TEST_F(Busprobe, TestMessageIsOneFrameOnTheWire)
{
    std::map<int, frame_list> frames = frames_by_marker(scenario().guest_dir + "/wire.log");
    for (const probe_case &c : CASES) {
        const std::string name = title(NODES[0], c);
        SCOPED_TRACE(name);
        std::vector<std::string> marker = lines_starting(step(name), "marker: ");
        ASSERT_EQ(marker.size(), 1u);
        const frame_list &sent = frames[std::atoi(marker[0].c_str() + 8)];
        if (c.error != nullptr) {
            EXPECT_TRUE(sent.empty()) << "bytes on the wire after a refusal";
        } else if (c.bits == 8) {
            EXPECT_EQ(sent, frame_list{TEST_MESSAGE});
        } else {
            EXPECT_EQ(sent.size(), 1u) << "one frame";
        }
    }
}

} // namespace
