// rsxlib on real tty drivers: 16550 UARTs (ttyS1 data, ttyS2 modem lines)
// and QEMU's USB serial adapter (ftdi_sio). The far end of each data port
// is an echo on the host (vm_run), which also logs what it received.
#include "scenario_test.h"

#include <cstdio>
#include <cstdlib>

namespace {

struct line_case {
    const char *arguments; // rsx_probe's: speed index, size index, parity, stops
    int bits;
    char parity;
    int stops;
    unsigned speed;
};

const line_case LINE_CASES[] = {
    {"17 3 0 1", 8, 'N', 1, 115200},
    {"13 2 1 1", 7, 'E', 1, 9600},
    {"13 3 2 1", 8, 'O', 1, 9600},
    {"14 3 0 2", 8, 'N', 2, 19200},
};

// What rsx_probe sends: every value of the character size, in order, 256 bytes.
std::string pattern(int bits)
{
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i % (1 << bits));
    return bytes;
}

std::string hex(const std::string &bytes)
{
    std::string text;
    char byte[4];
    for (unsigned char c : bytes) {
        std::snprintf(byte, sizeof byte, " %02x", c);
        text += byte;
    }
    return text;
}

// One "rsx_probe line" step: lock file made by this process and gone after
// the close, the settings as the driver keeps them, a read in silence that
// ends after the time-out, and the pattern back from the echo byte for byte.
void expect_line_step(const std::vector<std::string> &lines, const std::string &device, const line_case &c)
{
    SCOPED_TRACE(device + " " + c.arguments);
    const std::string lock = "lock: /var/lock/LCK.." + device.substr(device.rfind('/') + 1);
    char settings[128];
    std::snprintf(settings, sizeof settings, "termios: bits=%d parity=%c stops=%d ispeed=%u ospeed=%u raw=1",
                  c.bits, c.parity, c.stops, c.speed, c.speed);
    EXPECT_EQ(lines_starting(lines, "lock: "),
              (std::vector<std::string>{lock + " present mode=0660 bytes=11 owner=self", lock + " absent"}));
    EXPECT_EQ(lines_starting(lines, "set: "), std::vector<std::string>{"set: parameters=0 stopbits=0"});
    EXPECT_EQ(lines_starting(lines, "termios: "), std::vector<std::string>{settings});

    std::vector<std::string> silence = lines_starting(lines, "silence: ");
    ASSERT_EQ(silence.size(), 1u);
    EXPECT_EQ(field(silence[0], "result"), "0");
    EXPECT_EQ(field(silence[0], "last_error"), "20");
    const double seconds = std::atof(field(silence[0], "seconds").c_str());
    EXPECT_GE(seconds, 0.45) << "the read returned before the 0.5 s time-out";
    EXPECT_LT(seconds, 3.0) << "the read waited far beyond the 0.5 s time-out";

    EXPECT_EQ(lines_starting(lines, "sent: "), std::vector<std::string>{"sent: 256"});
    EXPECT_EQ(lines_starting(lines, "received:"), std::vector<std::string>{"received:" + hex(pattern(c.bits))});
    EXPECT_EQ(lines_starting(lines, "close: "), std::vector<std::string>{"close: 0"});
    EXPECT_EQ(lines_starting(lines, "status: "), std::vector<std::string>{"status: 0"});
}

class SerialLine : public ScenarioTest {
protected:
    SerialLine() : ScenarioTest("serial-line") {}
};

TEST_F(SerialLine, DataBothWaysWithLockFileAndKeptSettings)
{
    for (const line_case &c : LINE_CASES)
        expect_line_step(step(std::string("line /dev/ttyS1 ") + c.arguments), "/dev/ttyS1", c);
}

TEST_F(SerialLine, HostReceivedEveryByteInOrder)
{
    std::string want;
    for (const line_case &c : LINE_CASES)
        want += pattern(c.bits);
    EXPECT_EQ(hex(read_file(scenario().guest_dir + "/ttyS1.log")), hex(want));
}

class SerialModem : public ScenarioTest {
protected:
    SerialModem() : ScenarioTest("serial-modem") {}
};

TEST_F(SerialModem, LoopbackRtsDrivesCtsAndDtrDrivesDsr)
{
    std::vector<std::string> lines = step("modem /dev/ttyS2");
    EXPECT_EQ(lines_starting(lines, "loopback: "), (std::vector<std::string>{"loopback: 0", "loopback: 0"}));
    std::vector<std::string> states = lines_starting(lines, "lines: ");
    ASSERT_EQ(states.size(), 4u);
    for (int rts = 0, i = 0; rts <= 1; ++rts) {
        for (int dtr = 0; dtr <= 1; ++dtr, ++i) {
            SCOPED_TRACE(states[i]);
            EXPECT_EQ(field(states[i], "rts"), std::to_string(rts));
            EXPECT_EQ(field(states[i], "dtr"), std::to_string(dtr));
            EXPECT_EQ(field(states[i], "cts"), rts ? "3" : "2");
            EXPECT_EQ(field(states[i], "dsr"), dtr ? "1" : "0");
            EXPECT_EQ(field(states[i], "results"), "0,0,0,0");
        }
    }
}

TEST_F(SerialModem, HardwareFlowControlRefusesRtsAndCtsOnly)
{
    std::vector<std::string> lines = step("modem /dev/ttyS2");
    EXPECT_EQ(lines_starting(lines, "hwflow: "),
              std::vector<std::string>{
                  "hwflow: set_rts=1 rts_unchanged=1 get_cts=1 cts=4 set_dtr=0 get_dsr=0 dsr=1"});
    // Refusals under flow control print no report line.
    EXPECT_TRUE(lines_starting(lines, "rsxlib: ").empty());
}

class UsbSerial : public ScenarioTest {
protected:
    UsbSerial() : ScenarioTest("usb-serial") {}
};

TEST_F(UsbSerial, DriversLoadInOrderAndTheAdapterIsAnFtdi)
{
    std::vector<std::string> modules = step("modules");
    EXPECT_FALSE(modules.empty());
    for (const std::string &line : lines_starting(modules, "insmod: "))
        EXPECT_EQ(field(line, "status"), "0") << line;
    EXPECT_TRUE(lines_starting(modules, "missing: ").empty()) << "no /dev/ttyUSB0";
    std::vector<std::string> adapter = step("adapter");
    EXPECT_EQ(lines_starting(adapter, "driver: "), std::vector<std::string>{"driver: ftdi_sio"});
    EXPECT_EQ(lines_starting(adapter, "usb: "), std::vector<std::string>{"usb: vendor=0403 product=6001"});
}

TEST_F(UsbSerial, DataBothWaysWithLockFile)
{
    expect_line_step(step("line /dev/ttyUSB0 17 3 0 1"), "/dev/ttyUSB0", LINE_CASES[0]);
    EXPECT_EQ(hex(read_file(scenario().guest_dir + "/ttyUSB0.log")), hex(pattern(8)));
}

} // namespace
