// rsxlib on QEMU's FTDI adapter reached through a stable name as udev
// makes them (/dev/serial/by-id/..., a link made by hand in the guest):
// the whole name is opened, the lock goes by the device node it leads to,
// /var/lock/LCK..ttyUSB0, and a second process that opens /dev/ttyUSB0
// finds it taken while the first holds the port, and free after its close.
#include "scenario_test.h"

namespace {

class SerialById : public ScenarioTest {
protected:
    SerialById() : ScenarioTest("serial-by-id") {}
};

constexpr const char *PREFIX = "/dev/serial/by-id/usb-";
constexpr const char *LOCK = "lock: /var/lock/LCK..ttyUSB0";

TEST_F(SerialById, TheLinkIsLongerThanADevicePathHolds)
{
    std::vector<std::string> link = lines_starting(step("link"), "link: ");
    ASSERT_EQ(link.size(), 1u);
    const std::string path = link[0].substr(6, link[0].find(" -> ") - 6);
    EXPECT_EQ(path.rfind(PREFIX, 0), 0u) << path;
    EXPECT_GT(path.size(), 25u) << path;
    EXPECT_EQ(link[0].substr(link[0].find(" -> ")), " -> ../../ttyUSB0");
}

TEST_F(SerialById, OneLockForBothNames)
{
    std::vector<std::string> lines = step("shared lock");
    std::vector<std::string> link = lines_starting(step("link"), "link: ");
    ASSERT_EQ(link.size(), 1u);
    const std::string cut = link[0].substr(6, 25);

    EXPECT_EQ(lines_starting(lines, "first: "),
              std::vector<std::string>{"first: device_path=" + cut + " same_device=1"});
    const std::string held = std::string(LOCK) + " present mode=0660 bytes=11 owner=self";
    const std::string absent = std::string(LOCK) + " absent";
    EXPECT_EQ(lines_starting(lines, "lock: "), (std::vector<std::string>{held, held, absent, held, absent}));
    EXPECT_EQ(lines_starting(lines, "second: "),
              (std::vector<std::string>{"second: open=failed", "second: open=ok", "second: close=0"}));
    EXPECT_EQ(lines_starting(lines, "rsxlib: "),
              (std::vector<std::string>{"rsxlib: createLockFile: port `/dev/ttyUSB0' error 11 ",
                                        "rsxlib: rsxOpenPort: port `/dev/ttyUSB0' error 11 "}));
    EXPECT_EQ(lines_starting(lines, "close: "), std::vector<std::string>{"close: 0"});
    EXPECT_EQ(lines_starting(lines, "status: "), std::vector<std::string>{"status: 0"});
    // No lock under the link's own name, and none left behind.
    EXPECT_EQ(lines_starting(lines, "lock files: "), std::vector<std::string>{"lock files: "});
}

} // namespace
