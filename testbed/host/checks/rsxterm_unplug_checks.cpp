// rsxterm --reconnect on QEMU's FTDI adapter, pulled out (device_del) and
// plugged in again (device_add) while it runs with its input from a FIFO:
// it says the port is gone, lets its lock go, opens the adapter again
// when it is back, under the lock, and goes on; the echo on the host
// sends back the line from before and the line from after.
#include "scenario_test.h"

namespace {

class RsxtermUnplug : public ScenarioTest {
protected:
    RsxtermUnplug() : ScenarioTest("rsxterm-unplug") {}

    std::vector<std::string> lines() const { return step("rsxterm --reconnect /dev/ttyUSB0"); }
};

TEST_F(RsxtermUnplug, SaysGoneAndBackAndCarriesBytesBeforeAndAfter)
{
    std::vector<std::string> lines = this->lines();
    EXPECT_EQ(lines_starting(lines, "err: "),
              (std::vector<std::string>{"err: rsxterm: ttyUSB0 is gone; waiting for /dev/ttyUSB0 to come back",
                                        "err: rsxterm: ttyUSB0 is back"}));
    EXPECT_EQ(lines_starting(lines, "out: "),
              (std::vector<std::string>{"out: before the adapter goes", "out: after it is back"}));
    EXPECT_EQ(lines_starting(lines, "status: "), std::vector<std::string>{"status: 0"});
}

TEST_F(RsxtermUnplug, HoldsTheLockOnlyWhileThePortIsThere)
{
    std::vector<std::string> lines = this->lines();
    std::vector<std::string> started = lines_starting(lines, "rsxterm: pid=");
    ASSERT_EQ(started.size(), 1u);
    const std::string pid = field(started[0], "pid");
    EXPECT_EQ(lines_starting(lines, "lock: "),
              (std::vector<std::string>{"lock: open pid=" + pid, "lock: gone absent", "lock: back pid=" + pid,
                                        "lock: end absent"}));
    EXPECT_EQ(lines_starting(lines, "monitor: "),
              (std::vector<std::string>{"monitor: device_del plug0 status=0", "monitor: device_del plug3 status=0",
                                        "monitor: device_add usb-serial,id=plug4,chardev=usb-echo4 status=0"}));
}

} // namespace
