// A program built against the first release's header, whose port records
// are shorter, run with the library built here: through the symbol
// version of that release it gets records of its own size, with the same
// facts the current records hold.
#include "rsxlib.h"

#include "program_run.h"
#include "sysfs_machines.h"
#include "sysfs_tree.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace {

// The line old_layout_consumer prints for a record.
std::string consumerLine(const rsx_port_info &p)
{
    char line[1024];
    std::snprintf(line, sizeof line, "%s %s %d %s %d %d %d %d [%s|%s|%s]\n", p.device_path, p.name,
                  static_cast<int>(p.kind), p.driver, static_cast<int>(p.usb_vendor_id),
                  static_cast<int>(p.usb_product_id), static_cast<int>(p.lock_state),
                  static_cast<int>(p.lock_pid), p.usb_manufacturer, p.usb_product, p.usb_serial);
    return line;
}

TEST(OldLayout, ProgramOfTheFirstReleaseReadsItsOwnRecords)
{
    std::string root = makeTree();
    addVirtualTtys(root);
    addLegacyUarts(root);
    addFtdiAdapter(root);
    addHubWithTwoAdapters(root);
    setenv("RSXLIB_SYSTEM_ROOT", root.c_str(), 1);

    rsx_port_info *ports = nullptr;
    int count = rsxListPorts(&ports);
    ASSERT_EQ(count, 5);
    std::string expected;
    for (int index = 0; index < count; ++index)
        expected += consumerLine(ports[index]);
    rsxFreePortList(ports);

    ProgramResult result =
        runCommand(commandWords(EMULATOR_COMMAND, CONSUMER_PROGRAM, {}), {{"RSXLIB_SYSTEM_ROOT", root}});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, expected);
    removeTree(root);
}

} // namespace
