// The program rsxports, run (under the emulator when cross-building) on
// fixture trees laid out as sysfs: its table, its JSON, its exit statuses.
#include "lock_names.h"
#include "program_run.h"
#include "stderr_capture.h"
#include "sysfs_machines.h"
#include "sysfs_tree.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>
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

    // Runs rsxports on the tree, or on `through` standing for it; started
    // by the command `starter` when given (the program's words follow it).
    ProgramResult run(const std::vector<std::string> &arguments, const std::string &through = "",
                      std::vector<std::string> starter = {})
    {
        const std::vector<std::string> program = commandWords(EMULATOR_COMMAND, programPath, arguments);
        starter.insert(starter.end(), program.begin(), program.end());
        ProgramResult result = runCommand(starter, {{"RSXLIB_SYSTEM_ROOT", through.empty() ? root : through}});
        for (std::string *text : {&result.out, &result.err}) {
            for (size_t at = text->find(root); at != std::string::npos; at = text->find(root, at))
                text->replace(at, root.size(), TREE);
        }
        return result;
    }

    std::string root;
    std::string programPath = RSXPORTS_PROGRAM;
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
              "DEVICE                          KIND        DRIVER      USB ID     IF  MANUFACTURER              "
              "PRODUCT                               SERIAL                LOCK  BY-ID\n"
              "/tmp/rsxrootXXXXXX/dev/ttyACM0  usb-modem   cdc_acm     2341:0043  0   Arduino (www.arduino.cc)  "
              "-                                     75833353035351F0F0A1  free  -\n"
              "/tmp/rsxrootXXXXXX/dev/ttyS0    uart        serial      -          -   -                         "
              "-                                     -                     free  -\n"
              "/tmp/rsxrootXXXXXX/dev/ttyS3    uart        serial8250  -          -   -                         "
              "-                                     -                     free  -\n"
              "/tmp/rsxrootXXXXXX/dev/ttyUSB0  usb-serial  ftdi_sio    0403:6001  0   FTDI                      "
              "FT232R USB UART                       A50285BI              free  -\n"
              "/tmp/rsxrootXXXXXX/dev/ttyUSB1  usb-serial  pl2303      067b:2303  0   Prolific Technology Inc.  "
              "USB-Serial Controller                 -                     free  -\n"
              "/tmp/rsxrootXXXXXX/dev/ttyUSB2  usb-serial  cp210x      10c4:ea60  0   Silicon Labs              "
              "CP2102 USB to UART Bridge Controller  0001                  free  -\n");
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
        "interface": 0,
        "location": "1-3",
        "manufacturer": "Arduino (www.arduino.cc)",
        "product": "",
        "serial": "75833353035351F0F0A1"
      },
      "by_id": null,
      "by_path": null,
      "lock": "free",
      "lock_pid": null
    },
    {
      "device": "/tmp/rsxrootXXXXXX/dev/ttyS0",
      "name": "ttyS0",
      "kind": "uart",
      "driver": "serial",
      "usb": null,
      "by_id": null,
      "by_path": null,
      "lock": "free",
      "lock_pid": null
    },
    {
      "device": "/tmp/rsxrootXXXXXX/dev/ttyS1",
      "name": "ttyS1",
      "kind": "uart",
      "driver": "serial",
      "usb": null,
      "by_id": null,
      "by_path": null,
      "lock": "free",
      "lock_pid": null
    }
  ]
}
)json";
    EXPECT_EQ(result.out, expected);
}

// Which port of a two-port adapter is which: the interface, and the
// by-id link that udev names after it.
TEST_F(Rsxports, ShowsTheInterfaceAndTheLinksOfEachPort)
{
    addTwoPortAdapter(root);
    addSerialLinks(root, "ttyUSB3", "usb-FTDI_Dual_RS232-HS-if00-port0", "pci-0000:00:14.0-usb-0:5:1.0-port0");
    addSerialLinks(root, "ttyUSB4", "usb-FTDI_Dual_RS232-HS-if01-port0", "pci-0000:00:14.0-usb-0:5:1.1-port0");
    ProgramResult table = run({});
    EXPECT_EQ(table.status, 0);
    EXPECT_EQ(table.out,
              "DEVICE                          KIND        DRIVER    USB ID     IF  MANUFACTURER  PRODUCT        "
              "SERIAL  LOCK  BY-ID\n"
              "/tmp/rsxrootXXXXXX/dev/ttyUSB3  usb-serial  ftdi_sio  0403:6010  0   FTDI          Dual RS232-HS  "
              "-       free  /tmp/rsxrootXXXXXX/dev/serial/by-id/usb-FTDI_Dual_RS232-HS-if00-port0\n"
              "/tmp/rsxrootXXXXXX/dev/ttyUSB4  usb-serial  ftdi_sio  0403:6010  1   FTDI          Dual RS232-HS  "
              "-       free  /tmp/rsxrootXXXXXX/dev/serial/by-id/usb-FTDI_Dual_RS232-HS-if01-port0\n");

    ProgramResult json = run({"--json"});
    EXPECT_EQ(json.status, 0);
    for (const char *member : {"\"interface\": 1,\n        \"location\": \"1-5\",\n",
                               "\"by_id\": \"/tmp/rsxrootXXXXXX/dev/serial/by-id/usb-FTDI_Dual_RS232-HS-if01-port0\",\n"
                               "      \"by_path\": \"/tmp/rsxrootXXXXXX/dev/serial/by-path/pci-0000:00:14.0-usb-0:5:1.1-port0\",\n"}) {
        EXPECT_NE(json.out.find(member), std::string::npos) << member << json.out;
    }
}

// A live process of root's holds the lock, in a file of root's that only
// root may write: root and the user nobody (who may read the file but
// neither write it nor signal its holder) see the same holder.
class LockHolder : public Rsxports, public testing::WithParamInterface<bool> {};

TEST_P(LockHolder, IsShownToEveryUser)
{
    const bool asNobody = GetParam();
    std::vector<std::string> starter;
    if (asNobody) {
        if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0)
            GTEST_SKIP() << "needs root and setpriv to run rsxports as the user nobody";
        chmod(root.c_str(), 0755); // for nobody
        starter = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        programPath = copyForEveryone(RSXPORTS_PROGRAM);
        ASSERT_FALSE(programPath.empty()) << "no copy of rsxports for nobody";
    }
    struct RemoveCopy {
        const std::string &copy;
        bool made;
        ~RemoveCopy()
        {
            if (made)
                removeProgramCopy(copy);
        }
    } removeCopy{programPath, asNobody};
    LockName lock = uniqueLockName();
    removeLockLeftovers(lock);
    addFtdiAdapter(root, lock.base);
    const std::string owner = std::to_string(getppid());
    writeFile(lock.lockPath, lockContent(getppid()), 0644);

    ProgramResult table = run({}, "", starter);
    ProgramResult json = run({"--json"}, "", starter);
    const std::string left = readFile(lock.lockPath);
    removeLockLeftovers(lock);
    EXPECT_EQ(table.status, 0) << table.err;
    EXPECT_EQ(table.err, "");
    EXPECT_NE(table.out.find("  locked by " + owner + "  -\n"), std::string::npos) << table.out;
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_NE(json.out.find("\"lock\": \"locked\",\n      \"lock_pid\": " + owner + "\n"), std::string::npos)
        << json.out;
    EXPECT_EQ(left, lockContent(getppid()));
}

INSTANTIATE_TEST_SUITE_P(Users, LockHolder, testing::Bool(), [](const testing::TestParamInfo<bool> &info) {
    return std::string(info.param ? "Nobody" : "Root");
});

// rsxports started by a shell that first writes its own process id (the
// shell's, which the program keeps) into the port's lock file.
TEST_F(Rsxports, ShowsALockOfItsOwnProcessAsOwn)
{
    LockName lock = uniqueLockName();
    removeLockLeftovers(lock);
    addFtdiAdapter(root, lock.base);
    const std::vector<std::string> shell = {"/bin/sh", "-c",
                                            "printf '%10d\\n' $$ >" + lock.lockPath + " && exec \"$@\"", "sh"};
    ProgramResult json = run({"--json"}, "", shell);
    const std::string jsonOwner = readFile(lock.lockPath);
    ProgramResult table = run({}, "", shell);
    const std::string tableOwner = readFile(lock.lockPath);
    removeLockLeftovers(lock);

    ASSERT_EQ(jsonOwner.size(), 11u);
    EXPECT_EQ(json.status, 0);
    EXPECT_NE(json.out.find("\"lock\": \"own\",\n      \"lock_pid\": " +
                            std::to_string(std::stoi(jsonOwner)) + "\n"),
              std::string::npos)
        << json.out;
    ASSERT_EQ(tableOwner.size(), 11u);
    EXPECT_EQ(table.status, 0);
    // The lock column, then the by-id column, empty for this adapter.
    EXPECT_EQ(table.out.substr(table.out.size() - 10), "  own   -\n") << table.out;
}

// The device and the tree's top are compared without links, and trailing
// slashes are dropped: a root written another way still shows the same
// devices, at clean paths.
struct RootCase {
    const char *name;
    const char *suffix; // what follows the tree's own path
    bool link;          // the root is reached through a link beside the tree
};

class RootWrittenAnotherWay : public Rsxports, public testing::WithParamInterface<RootCase> {};

TEST_P(RootWrittenAnotherWay, ShowsTheSameDevicesAtCleanPaths)
{
    addFtdiAdapter(root);
    const std::string link = root + ".link";
    ASSERT_EQ(symlink(root.c_str(), link.c_str()), 0);
    const std::string through = (GetParam().link ? link : root) + GetParam().suffix;
    ProgramResult direct = run({"--json"});
    ProgramResult other = run({"--json"}, through);
    unlink(link.c_str());
    EXPECT_EQ(other.status, 0);
    EXPECT_EQ(other.err, "");
    std::string expected = direct.out;
    if (GetParam().link)
        expected.replace(expected.find(TREE), std::string(TREE).size(), std::string(TREE) + ".link");
    EXPECT_EQ(other.out, expected);
    EXPECT_NE(expected.find("\"device\": \"" + std::string(TREE) + (GetParam().link ? ".link" : "") +
                            "/dev/ttyUSB0\""),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Table, RootWrittenAnotherWay,
                         testing::Values(RootCase{"TrailingSlash", "/", false},
                                         RootCase{"TrailingSlashes", "///", false},
                                         RootCase{"Link", "", true},
                                         RootCase{"LinkWithTrailingSlash", "/", true}),
                         [](const testing::TestParamInfo<RootCase> &info) { return std::string(info.param.name); });

// A set-user-ID program ignores RSXLIB_SYSTEM_ROOT: the variable cannot
// steer what it lists. A copy of rsxports, owned by root, run by the user
// nobody with and without the set-user-ID bit.
TEST_F(Rsxports, SetUserIdRunIgnoresTheSystemRoot)
{
    if (!std::string(EMULATOR_COMMAND).empty())
        GTEST_SKIP() << "the emulator runs the program, and it is not set-user-ID";
    if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "needs root and setpriv to run a set-user-ID copy as another user";
    addFtdiAdapter(root);
    chmod(root.c_str(), 0755); // for nobody
    char folder[] = "/tmp/rsxsuidXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    chmod(folder, 0755);
    const std::string copy = std::string(folder) + "/rsxports";
    const std::string program = readFile(RSXPORTS_PROGRAM);
    ASSERT_FALSE(program.empty()) << RSXPORTS_PROGRAM;
    writeFile(copy, program, 0755);
    ASSERT_EQ(readFile(copy), program);
    const std::vector<std::string> asNobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                               "--clear-groups", copy, "--json"};

    chmod(copy.c_str(), 0755);
    ProgramResult plain = runCommand(asNobody, {{"RSXLIB_SYSTEM_ROOT", root}});
    chmod(copy.c_str(), 04755);
    ProgramResult setUserId = runCommand(asNobody, {{"RSXLIB_SYSTEM_ROOT", root}});
    unlink(copy.c_str());
    rmdir(folder);

    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_NE(plain.out.find("\"device\": \"" + root + "/dev/ttyUSB0\""), std::string::npos) << plain.out;
    EXPECT_EQ(setUserId.out.find(root), std::string::npos) << setUserId.out;
    EXPECT_EQ(setUserId.out.rfind("{\n  \"ports\": [", 0), 0u) << setUserId.out;
    EXPECT_EQ(setUserId.err, "");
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
    EXPECT_NE(table.out.find("  Acme \"Serial\" \\\\ Co\\x1b[31m?  Zw\xc3\xb6lf\\x7f\\xc2\\x9b  S\\x09N  free  -\n"),
              std::string::npos)
        << table.out;
}

// Bytes that are no UTF-8 each show as U+FFFD in JSON and as '?' in the
// table: a sequence cut short, an encoded surrogate, an overlong form.
struct InvalidUtf8Case {
    const char *name;
    std::string bytes;
    std::string json;
    std::string table;
};

class InvalidUtf8 : public Rsxports, public testing::WithParamInterface<InvalidUtf8Case> {};

TEST_P(InvalidUtf8, ShowsAsReplacementCharacters)
{
    const std::string text = "Acme" + GetParam().bytes + "Co";
    addUsbAdapter(root, {"1-2", "ttyUSB0", "ftdi_sio", "0403", "6001", text, "Adapter", "S1"});
    ProgramResult json = run({"--json"});
    EXPECT_EQ(json.status, 0);
    EXPECT_NE(json.out.find("\"manufacturer\": \"Acme" + GetParam().json + "Co\","), std::string::npos) << json.out;
    ProgramResult table = run({});
    EXPECT_EQ(table.status, 0);
    EXPECT_NE(table.out.find("  Acme" + GetParam().table + "Co  "), std::string::npos) << table.out;
}

INSTANTIATE_TEST_SUITE_P(
    Table, InvalidUtf8,
    testing::Values(InvalidUtf8Case{"CutShort", "\xc3\xc3", "\\ufffd\\ufffd", "??"},
                    InvalidUtf8Case{"Surrogate", "\xed\xa0\x80", "\\ufffd\\ufffd\\ufffd", "???"},
                    InvalidUtf8Case{"Overlong", "\xf0\x8f\xbf\xbf", "\\ufffd\\ufffd\\ufffd\\ufffd", "????"},
                    InvalidUtf8Case{"BeyondTheLastPlane", "\xf4\x90\x80\x80", "\\ufffd\\ufffd\\ufffd\\ufffd",
                                    "????"}),
    [](const testing::TestParamInfo<InvalidUtf8Case> &info) { return std::string(info.param.name); });

// Characters of every length of UTF-8 show as themselves, up to the last
// plane (lead byte F4); one past it is no UTF-8.
class ValidUtf8 : public Rsxports, public testing::WithParamInterface<std::string> {};

TEST_P(ValidUtf8, ShowsAsItself)
{
    const std::string text = "Acme" + GetParam() + "Co";
    addUsbAdapter(root, {"1-2", "ttyUSB0", "ftdi_sio", "0403", "6001", text, "Adapter", "S1"});
    ProgramResult json = run({"--json"});
    EXPECT_EQ(json.status, 0);
    EXPECT_NE(json.out.find("\"manufacturer\": \"" + text + "\","), std::string::npos) << json.out;
    ProgramResult table = run({});
    EXPECT_EQ(table.status, 0);
    EXPECT_NE(table.out.find("  " + text + "  "), std::string::npos) << table.out;
}

// U+00E9, U+20AC, U+10000, U+100000 (plane 16) and U+10FFFF, the last.
INSTANTIATE_TEST_SUITE_P(Table, ValidUtf8,
                         testing::Values("\xc3\xa9", "\xe2\x82\xac", "\xf0\x90\x80\x80", "\xf4\x80\x80\x80",
                                         "\xf4\x8f\xbf\xbf"));

// The lowest and the highest USB ids, as vendor and as product: four
// digits each, in the table and in JSON.
TEST_F(Rsxports, ShowsUsbIdsOfAllZerosAndAllOnes)
{
    addUsbAdapter(root, {"1-2", "ttyUSB0", "ftdi_sio", "0000", "ffff", "Acme", "Adapter", "S1"});
    addUsbAdapter(root, {"1-3", "ttyUSB1", "ftdi_sio", "ffff", "0000", "Acme", "Adapter", "S2"});
    ProgramResult table = run({});
    EXPECT_EQ(table.status, 0);
    EXPECT_NE(table.out.find("/dev/ttyUSB0  usb-serial  ftdi_sio  0000:ffff  0   Acme"), std::string::npos)
        << table.out;
    EXPECT_NE(table.out.find("/dev/ttyUSB1  usb-serial  ftdi_sio  ffff:0000  0   Acme"), std::string::npos)
        << table.out;
    ProgramResult json = run({"--json"});
    EXPECT_EQ(json.status, 0);
    EXPECT_NE(json.out.find("\"vendor_id\": \"0000\",\n        \"product_id\": \"ffff\",\n"), std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("\"vendor_id\": \"ffff\",\n        \"product_id\": \"0000\",\n"), std::string::npos)
        << json.out;
}

// -h is --help: the same text on standard output, status 0.
TEST_F(Rsxports, ShortHelpIsTheHelp)
{
    ProgramResult help = run({"--help"});
    ProgramResult shortHelp = run({"-h"});
    EXPECT_EQ(shortHelp.status, 0);
    EXPECT_EQ(shortHelp.err, "");
    EXPECT_EQ(shortHelp.out, help.out);
    EXPECT_EQ(shortHelp.out.rfind("Usage: rsxports [--json]\n", 0), 0u) << shortHelp.out;
}

// Standard output that cannot be written: the error, and status 2.
class FullOutput : public Rsxports, public testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(FullOutput, EndsWithStatus2AndTheError)
{
    addFtdiAdapter(root);
    ProgramResult result = run(GetParam(), "", {"/bin/sh", "-c", "exec \"$@\" >/dev/full", "sh"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "rsxports: standard output: No space left on device\n");
}

INSTANTIATE_TEST_SUITE_P(TableJsonOrHelp, FullOutput,
                         testing::Values(std::vector<std::string>{}, std::vector<std::string>{"--json"},
                                         std::vector<std::string>{"--help"}));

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
                    StatusCase{"UnknownArgumentShownEscaped", {"x\nrsxports: \x1b[2J"}, true, 2, "",
                               "rsxports: unknown argument `x\\x0arsxports: \\x1b[2J'\nUsage:"},
                    StatusCase{"Help", {"--help"}, true, 0, "Usage: rsxports [--json]\n", ""}),
    [](const testing::TestParamInfo<StatusCase> &info) { return std::string(info.param.name); });

} // namespace
