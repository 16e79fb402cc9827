// The program rsxports, run (under the emulator when cross-building) on
// fixture trees laid out as sysfs: its table, its JSON, its exit statuses.
#include "lock_names.h"
#include "program_run.h"
#include "stderr_capture.h"
#include "sysfs_machines.h"
#include "sysfs_tree.h"

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// What a fresh tree's path looks like: the outputs are compared with the
// tree's path replaced by this one, of the same length.
constexpr const char *TREE = "/tmp/rsxrootXXXXXX";

class Rsxports : public testing::Test {
protected:
    void SetUp() override
    {
        root = makeTree();
        ASSERT_EQ(root.size(), std::string(TREE).size());
        addVirtualTtys(root);
    }
    void TearDown() override { removeTree(root); }

    // Runs rsxports on the tree, or on `through` standing for it.
    ProgramResult run(const std::vector<std::string> &arguments, const std::string &through = "")
    {
        ProgramResult result = runCommand(commandWords(EMULATOR_COMMAND, RSXPORTS_PROGRAM, arguments),
                                          {{"RSXLIB_SYSTEM_ROOT", through.empty() ? root : through}});
        for (std::string *text : {&result.out, &result.err}) {
            for (size_t at = text->find(root); at != std::string::npos; at = text->find(root, at))
                text->replace(at, root.size(), TREE);
        }
        return result;
    }

    std::string root;
};

TEST_F(Rsxports, PrintsATableOfEveryDevice)
{
    addSerialBaseUarts(root);
    addFtdiAdapter(root);
    addAcmModem(root);
    addHubWithTwoAdapters(root);
    ProgramResult result = run({});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out,
              "DEVICE                          KIND        DRIVER      USB ID     MANUFACTURER              "
              "PRODUCT                               SERIAL                LOCK\n"
              "/tmp/rsxrootXXXXXX/dev/ttyACM0  usb-modem   cdc_acm     2341:0043  Arduino (www.arduino.cc)  "
              "-                                     75833353035351F0F0A1  free\n"
              "/tmp/rsxrootXXXXXX/dev/ttyS0    uart        serial      -          -                         "
              "-                                     -                     free\n"
              "/tmp/rsxrootXXXXXX/dev/ttyS3    uart        serial8250  -          -                         "
              "-                                     -                     free\n"
              "/tmp/rsxrootXXXXXX/dev/ttyUSB0  usb-serial  ftdi_sio    0403:6001  FTDI                      "
              "FT232R USB UART                       A50285BI              free\n"
              "/tmp/rsxrootXXXXXX/dev/ttyUSB1  usb-serial  pl2303      067b:2303  Prolific Technology Inc.  "
              "USB-Serial Controller                 -                     free\n"
              "/tmp/rsxrootXXXXXX/dev/ttyUSB2  usb-serial  cp210x      10c4:ea60  Silicon Labs              "
              "CP2102 USB to UART Bridge Controller  0001                  free\n");
}

TEST_F(Rsxports, PrintsJsonLaidOutTheSameEveryTime)
{
    addLegacyUarts(root);
    addAcmModem(root);
    ProgramResult result = run({"--json"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    const std::string expected = R"json({
  "ports": [
    {
      "device": "/tmp/rsxrootXXXXXX/dev/ttyACM0",
      "name": "ttyACM0",
      "kind": "usb-modem",
      "driver": "cdc_acm",
      "usb": {
        "vendor_id": "2341",
        "product_id": "0043",
        "manufacturer": "Arduino (www.arduino.cc)",
        "product": "",
        "serial": "75833353035351F0F0A1"
      },
      "lock": "free",
      "lock_pid": null
    },
    {
      "device": "/tmp/rsxrootXXXXXX/dev/ttyS0",
      "name": "ttyS0",
      "kind": "uart",
      "driver": "serial",
      "usb": null,
      "lock": "free",
      "lock_pid": null
    },
    {
      "device": "/tmp/rsxrootXXXXXX/dev/ttyS1",
      "name": "ttyS1",
      "kind": "uart",
      "driver": "serial",
      "usb": null,
      "lock": "free",
      "lock_pid": null
    }
  ]
}
)json";
    EXPECT_EQ(result.out, expected);
}

TEST_F(Rsxports, ShowsWhoHoldsTheLock)
{
    LockName lock = uniqueLockName();
    removeLockLeftovers(lock);
    addFtdiAdapter(root, lock.base);
    const std::string owner = std::to_string(getppid());
    writeFile(lock.lockPath, lockContent(getppid()), 0644);

    ProgramResult table = run({});
    ProgramResult json = run({"--json"});
    removeLockLeftovers(lock);
    EXPECT_EQ(table.status, 0);
    EXPECT_NE(table.out.find("  locked by " + owner + "\n"), std::string::npos) << table.out;
    EXPECT_EQ(json.status, 0);
    EXPECT_NE(json.out.find("\"lock\": \"locked\",\n      \"lock_pid\": " + owner + "\n"), std::string::npos)
        << json.out;
}

// The device and the tree's top are compared without links: a root given
// through a link still shows where the device sits.
TEST_F(Rsxports, RootReachedThroughALinkShowsTheSameDevices)
{
    addFtdiAdapter(root);
    const std::string link = root + ".link";
    ASSERT_EQ(symlink(root.c_str(), link.c_str()), 0);
    ProgramResult direct = run({"--json"});
    ProgramResult linked = run({"--json"}, link + "/");
    unlink(link.c_str());
    EXPECT_EQ(linked.status, 0);
    const std::string expected = direct.out.replace(direct.out.find(TREE), std::string(TREE).size(),
                                                    std::string(TREE) + ".link");
    EXPECT_EQ(linked.out, expected);
}

// Strings of a USB device may hold any bytes: JSON escapes them, the table
// shows control characters as \xHH, a backslash doubled and bytes that are
// no UTF-8 as '?', so that no terminal acts on them.
TEST_F(Rsxports, DeviceStringsCannotBreakTheOutput)
{
    addUsbAdapter(root, {"1-2", "ttyUSB0", "ftdi_sio", "0403", "6001", "Acme \"Serial\" \\ Co\x1b[31m\xff",
                         "Zw\xc3\xb6lf\x7f\xc2\x9b", "S\tN"});
    ProgramResult json = run({"--json"});
    EXPECT_NE(json.out.find(R"("manufacturer": "Acme \"Serial\" \\ Co\u001b[31m\ufffd",)"), std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("\"product\": \"Zw\xc3\xb6lf\\u007f\\u009b\","), std::string::npos) << json.out;
    EXPECT_NE(json.out.find(R"("serial": "S\u0009N")"), std::string::npos) << json.out;

    ProgramResult table = run({});
    EXPECT_NE(table.out.find("  Acme \"Serial\" \\\\ Co\\x1b[31m?  Zw\xc3\xb6lf\\x7f\\xc2\\x9b  S\\x09N  free\n"),
              std::string::npos)
        << table.out;
}

struct StatusCase {
    const char *name;
    std::vector<std::string> arguments;
    bool ttyClass; // false: the tree has no sys/class/tty
    int status;
    std::string out; // what standard output begins with
    std::string err; // what standard error begins with
};

class ExitStatus : public Rsxports, public testing::WithParamInterface<StatusCase> {};

TEST_P(ExitStatus, TellsWhatHappened)
{
    if (!GetParam().ttyClass)
        removeTree(root + "/sys/class/tty");
    ProgramResult result = run(GetParam().arguments);
    EXPECT_EQ(result.status, GetParam().status);
    EXPECT_EQ(result.out.substr(0, GetParam().out.size()), GetParam().out);
    EXPECT_EQ(result.err.substr(0, GetParam().err.size()), GetParam().err);
    if (GetParam().out.empty()) {
        EXPECT_EQ(result.out, "");
    }
    if (GetParam().err.empty()) {
        EXPECT_EQ(result.err, "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExitStatus,
    testing::Values(StatusCase{"NoDevices", {}, true, 1, "", "rsxports: no serial devices found\n"},
                    StatusCase{"NoDevicesAsJson", {"--json"}, true, 1, "{\n  \"ports\": []\n}\n", ""},
                    StatusCase{"NoTtyClass", {}, false, 2, "", reportLine("rsxListPorts", 18)},
                    StatusCase{"NoTtyClassAsJson", {"--json"}, false, 2, "", reportLine("rsxListPorts", 18)},
                    StatusCase{"UnknownArgument", {"--bogus"}, true, 2, "", "rsxports: unknown argument `--bogus'\n"},
                    StatusCase{"Help", {"--help"}, true, 0, "Usage: rsxports [--json]\n", ""}),
    [](const testing::TestParamInfo<StatusCase> &info) { return std::string(info.param.name); });

} // namespace
