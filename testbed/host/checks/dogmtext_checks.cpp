// dogmtext on the real spidev and GPIO sysfs of Debian's armmp kernel
// (QEMU's sabrelite): the bytes on the wire from QEMU's log of the flash on
// ECSPI1, the register-select level at each byte from the kernel's trace
// of GPIO levels and SPI transfers, and the pin's sysfs files.
#include "scenario_test.h"
#include "wire_log.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace {

const std::vector<std::string> REPORT = {"spi mode: 0", "bits per word: 8", "max speed: 100000 Hz (100 KHz)"};

// The frames that follow each "marker: N" line of a step, in order.
std::vector<frame_list> frames_of_step(const std::string &guest_dir, const std::vector<std::string> &lines)
{
    std::map<int, frame_list> frames = frames_by_marker(guest_dir + "/wire.log");
    std::vector<frame_list> steps;
    for (const std::string &line : lines_starting(lines, "marker: "))
        steps.push_back(frames[std::atoi(line.c_str() + 8)]);
    return steps;
}

// One frame per byte.
frame_list one_frame_per_byte(const std::string &bytes)
{
    frame_list frames;
    std::istringstream words(bytes);
    std::string byte;
    while (words >> byte)
        frames.push_back(byte);
    return frames;
}

// The register-select level of `pin` at each SPI transfer, as the kernel
// traced them: "ktrace: gpio_value 200 set 1" and
// "ktrace: spi_transfer_start spi0.0 (ptrval) len=1 tx=[48] rx=[00]".
// Before the first level set in the run the pin is at 0, where dogmtext's
// set-up ("low" to its direction file) leaves it.
std::string levels_at_bytes(const std::vector<std::string> &lines, int pin)
{
    const std::string set = "ktrace: gpio_value " + std::to_string(pin) + " set ";
    char level = '0';
    std::string levels;
    for (const std::string &line : lines_starting(lines, "ktrace: ")) {
        if (line.rfind(set, 0) == 0)
            level = line[set.size()];
        else if (line.find("spi_transfer_start spi0.0 ") != std::string::npos)
            levels += level;
    }
    return levels;
}

struct display_case {
    const char *arguments;
    const char *bytes;  // on the wire, in order
    const char *levels; // register select at each byte
};

const display_case DISPLAY_CASES[] = {
    {"-n -w Hi", "39 14 55 6d 78 38 0f 01 06 06 48 69", "000000000011"},
    {"-o 192 -w Hi", "06 c0 48 69", "0011"},
    {"-s -3", "06 18 18 18", "0000"},
    {"-a -w ab", "04 61 62", "011"},
};

class Dogmtext : public ScenarioTest {
protected:
    Dogmtext() : ScenarioTest("dogmtext") {}
};

TEST_F(Dogmtext, BytesOnTheWireOneFramePerByte)
{
    for (const display_case &c : DISPLAY_CASES) {
        const std::string name = std::string("dogmtext -p 1000 -i 200 ") + c.arguments;
        SCOPED_TRACE(name);
        std::vector<std::string> lines = step(name);
        EXPECT_EQ(lines_starting(lines, "status: "), std::vector<std::string>{"status: 0"});
        EXPECT_NE(std::find(lines.begin(), lines.end(), "200"), lines.end()) << "pin number not printed";
        for (const std::string &line : REPORT)
            EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
        std::vector<frame_list> frames = frames_of_step(scenario().guest_dir, lines);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0], one_frame_per_byte(c.bytes));
    }
}

TEST_F(Dogmtext, RegisterSelectLevelAtEachByte)
{
    for (const display_case &c : DISPLAY_CASES) {
        const std::string name = std::string("dogmtext -p 1000 -i 200 ") + c.arguments;
        SCOPED_TRACE(name);
        std::vector<std::string> lines = step(name);
        EXPECT_EQ(levels_at_bytes(lines, 200), c.levels);
        EXPECT_EQ(lines_starting(lines, "gpio: "), std::vector<std::string>{"gpio: 200 direction=out value=0"})
            << "the line rests at 0 after the run";
    }
}

class Gpio : public ScenarioTest {
protected:
    Gpio() : ScenarioTest("gpio") {}
};

TEST_F(Gpio, FreePinIsExportedAsOutputAtZero)
{
    std::vector<std::string> lines = step("free pin");
    EXPECT_EQ(lines_starting(lines, "gpio: "),
              (std::vector<std::string>{"gpio: 201 absent", "gpio: 201 direction=out value=0"}));
    EXPECT_EQ(lines_starting(lines, "status: "), std::vector<std::string>{"status: 0"});
    EXPECT_EQ(frames_of_step(scenario().guest_dir, lines), std::vector<frame_list>{{"06"}});
}

TEST_F(Gpio, PinAlreadyExportedIsTakenAsItIs)
{
    // A second export of the pin fails (EBUSY); dogmtext goes on, and its
    // "low" brings the line from 1 back to 0.
    std::vector<std::string> lines = step("pin already exported");
    EXPECT_EQ(lines_starting(lines, "status: "),
              (std::vector<std::string>{"status: 1", "status: 0", "status: 0"}));
    EXPECT_NE(joined(lines).find("Device or resource busy"), std::string::npos);
    EXPECT_EQ(lines_starting(lines, "gpio: "),
              (std::vector<std::string>{"gpio: 201 direction=out value=1", "gpio: 201 direction=out value=0"}));
    EXPECT_EQ(frames_of_step(scenario().guest_dir, lines), std::vector<frame_list>{one_frame_per_byte("06 48 69")});
}

TEST_F(Gpio, RefusedPinEndsInitialisationWithStatus255)
{
    // 83 is held by spi-imx as ECSPI1's chip select (EBUSY); 999 is no line
    // (EINVAL). With -n nothing reaches the display; without it the run
    // goes on and the bytes go out with the line not driven.
    const std::pair<int, const char *> pins[] = {{83, "Device or resource busy"}, {999, "Invalid argument"}};
    for (const auto &pin : pins) {
        const std::string name = "refused pin " + std::to_string(pin.first);
        SCOPED_TRACE(name);
        std::vector<std::string> lines = step(name);
        EXPECT_NE(joined(lines).find(pin.second), std::string::npos) << "the export was not refused";
        EXPECT_EQ(lines_starting(lines, "status: "),
                  (std::vector<std::string>{"status: 1", "status: 255", "status: 0"}));
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "export GPIO_PIN=gpio[x] may help"), 1);
        const std::string absent = "gpio: " + std::to_string(pin.first) + " absent";
        EXPECT_EQ(lines_starting(lines, "gpio: "), (std::vector<std::string>{absent, absent}));
        EXPECT_EQ(frames_of_step(scenario().guest_dir, lines),
                  (std::vector<frame_list>{{}, one_frame_per_byte("06 48 69")}));
    }
}

} // namespace
