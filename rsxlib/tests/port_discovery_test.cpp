// The list of the machine's serial devices, read from fixture trees laid
// out as sysfs. RSXLIB_SYSTEM_ROOT names the tree; the library reads it
// once per process, so one tree serves the whole test program and each
// test fills it anew.
#include "rsxlib.h"

#include "child_process.h"
#include "flock_holder.h"
#include "lock_names.h"
#include "stderr_capture.h"
#include "sysfs_machines.h"
#include "sysfs_tree.h"

#include <cstdlib>
#include <dirent.h>
#include <malloc.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Makes one tree before the first test and removes it after the last. The path lives in root(),
// which the PortDiscovery fixture copies for each test.
class TreeEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        root() = makeTree();
        // Must run before the first rsxListPorts call of the process, since a value set after that
        // call has no effect.
        setenv("RSXLIB_SYSTEM_ROOT", root().c_str(), 1);
    }
    void TearDown() override { removeTree(root()); }
    // Returns a reference so that SetUp can store the path through it. The static string is built
    // on first use and stays the same object for the whole program.
    static std::string &root()
    {
        static std::string path;
        return path;
    }
};

// Registered while namespace-scope objects are initialised, so it is in place before the tests
// run. GoogleTest owns the object and deletes it; nothing here may do so.
testing::Environment *const treeEnvironment = testing::AddGlobalTestEnvironment(new TreeEnvironment);

// A listed device, with its device path relative to the tree.
struct Port {
    std::string device;
    int kind;
    std::string driver;
    int vendor;
    int product;
    std::string manufacturer;
    std::string productName;
    std::string serial;
    // Two ports of one adapter share every other USB fact and differ here: 0 and 1 for DUAL_A and
    // DUAL_B. It is -1 for a device that is not on USB.
    int interface;
    // The sysfs name of the USB device, bus first and then the chain of ports: "1-1.4" is port 4
    // of the hub on port 1 of bus 1.
    std::string location;

    // Compares every field. A field added to Port has to be added here and in PrintTo too, or a
    // difference in it would pass unseen.
    bool operator==(const Port &other) const
    {
        return device == other.device && kind == other.kind && driver == other.driver &&
               vendor == other.vendor && product == other.product && manufacturer == other.manufacturer &&
               productName == other.productName && serial == other.serial && interface == other.interface &&
               location == other.location;
    }
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Port's namespace. The USB
// ids print in decimal: 0x0403 shows as 1027.
void PrintTo(const Port &port, std::ostream *out)
{
    *out << "{" << port.device << " kind " << port.kind << " driver " << port.driver << " usb " << port.vendor
         << ":" << port.product << " '" << port.manufacturer << "' '" << port.productName << "' '" << port.serial
         << "' interface " << port.interface << " at '" << port.location << "'}";
}

// A port that is not on USB holds -1 for the three USB numbers and empty text for the USB strings.
Port uartPort(const char *device, const char *driver)
{
    return Port{device, RSX_PORT_UART, driver, -1, -1, "", "", "", -1, ""};
}

const Port FTDI{"/dev/ttyUSB0", RSX_PORT_USB_SERIAL, "ftdi_sio", 0x0403, 0x6001, "FTDI", "FT232R USB UART",
                "A50285BI", 0, "1-2"};
const Port ACM{"/dev/ttyACM0", RSX_PORT_USB_MODEM, "cdc_acm", 0x2341, 0x0043, "Arduino (www.arduino.cc)", "",
               "75833353035351F0F0A1", 0, "1-3"};
const Port PL2303{"/dev/ttyUSB1", RSX_PORT_USB_SERIAL, "pl2303", 0x067b, 0x2303, "Prolific Technology Inc.",
                  "USB-Serial Controller", "", 0, "1-1.1"};
const Port CP2102{"/dev/ttyUSB2", RSX_PORT_USB_SERIAL, "cp210x", 0x10c4, 0xea60, "Silicon Labs",
                  "CP2102 USB to UART Bridge Controller", "0001", 0, "1-1.4"};
// The two ports of one adapter, told apart by their interfaces.
const Port DUAL_A{"/dev/ttyUSB3", RSX_PORT_USB_SERIAL, "ftdi_sio", 0x0403, 0x6010, "FTDI", "Dual RS232-HS", "", 0, "1-5"};
const Port DUAL_B{"/dev/ttyUSB4", RSX_PORT_USB_SERIAL, "ftdi_sio", 0x0403, 0x6010, "FTDI", "Dual RS232-HS", "", 1, "1-5"};

class PortDiscovery : public testing::Test {
protected:
    void SetUp() override
    {
        root = TreeEnvironment::root();
        // A fatal failure in SetUp skips the test body, and the return comes before clearTree can
        // be given an empty path.
        ASSERT_FALSE(root.empty());
        clearTree(root);
    }

    // Lists the tree's devices; checks that nothing is printed and that
    // each record is whole.
    std::vector<Port> listed()
    {
        // The address 1 is a marker that no real list can have. If the call leaves the pointer
        // unset, the check below sees it even when the count is 0.
        rsx_port_info *list = reinterpret_cast<rsx_port_info *>(1);
        // Neither a count nor the -1 of a failure, so a value that was never assigned fails the
        // check below.
        int count = -2;
        EXPECT_EQ(printedBy([&] { count = rsxListPorts(&list); }), "");
        EXPECT_GE(count, 0);
        // An empty list comes back as a null pointer, and a list with records never does.
        EXPECT_EQ(list == nullptr, count == 0);
        std::vector<Port> ports;
        for (int index = 0; index < count; ++index) {
            const rsx_port_info &info = list[index];
            std::string device = info.device_path;
            // rfind with position 0 can match only at the start, so this is a prefix test: each
            // path must begin with the tree's root.
            EXPECT_EQ(device.rfind(root, 0), 0u) << device;
            EXPECT_EQ(device.substr(device.rfind('/') + 1), info.name);
            // Cutting off the root keeps the expected values independent of where the tree was
            // made. The strings must not be null even for a device without USB facts, as
            // std::string cannot be built from null.
            ports.push_back(Port{device.substr(root.size()), info.kind, info.driver, info.usb_vendor_id,
                                 info.usb_product_id, info.usb_manufacturer, info.usb_product, info.usb_serial,
                                 info.usb_interface, info.usb_location});
            // A negative vendor id marks a device that is not on USB; its interface and location
            // must then be unset as well.
            if (info.usb_vendor_id < 0) {
                EXPECT_EQ(info.usb_interface, -1);
                EXPECT_STREQ(info.usb_location, "");
            }
        }
        // The marker must not reach rsxFreePortList, which would take address 1 for a list. Null
        // does reach it whenever the list is empty.
        rsxFreePortList(list == reinterpret_cast<rsx_port_info *>(1) ? nullptr : list);
        return ports;
    }

    std::string root;
};

// Machines ---------------------------------------------------------------------

struct MachineCase {
    const char *name;
    // A plain function pointer, so a lambda in the table must capture nothing. A function with a
    // further defaulted parameter needs such a lambda around it.
    void (*build)(const std::string &root);
    // In the order the list must have, as the vectors are compared element by element.
    std::vector<Port> ports;
};

class Machines : public PortDiscovery, public testing::WithParamInterface<MachineCase> {};

TEST_P(Machines, ListEveryPortWithWhatItIs)
{
    // Every machine gets the virtual ttys and no case expects them, so each case also checks that
    // they are left out.
    addVirtualTtys(root);
    GetParam().build(root);
    EXPECT_EQ(listed(), GetParam().ports);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Machines,
    testing::Values(
        MachineCase{"UartsWithUnknownOnes", addLegacyUarts,
                    {uartPort("/dev/ttyS0", "serial"), uartPort("/dev/ttyS1", "serial")}},
        MachineCase{"UartsBelowTheSerialCoresOwnDevices", addSerialBaseUarts,
                    {uartPort("/dev/ttyS0", "serial"), uartPort("/dev/ttyS3", "serial8250")}},
        MachineCase{"FtdiAdapter", [](const std::string &root) { addFtdiAdapter(root); }, {FTDI}},
        MachineCase{"AcmModem", addAcmModem, {ACM}},
        MachineCase{"HubWithTwoAdapters", addHubWithTwoAdapters, {PL2303, CP2102}},
        MachineCase{"TwoPortAdapter", addTwoPortAdapter, {DUAL_A, DUAL_B}},
        MachineCase{"AllOfThem",
                    [](const std::string &root) {
                        // Added in another order than the one expected: the list must come out as
                        // ttyACM0, ttyS0, ttyS1, ttyUSB0, ttyUSB1, ttyUSB2, whatever was made
                        // first.
                        addHubWithTwoAdapters(root);
                        addLegacyUarts(root);
                        addAcmModem(root);
                        addFtdiAdapter(root);
                    },
                    {ACM, uartPort("/dev/ttyS0", "serial"), uartPort("/dev/ttyS1", "serial"), FTDI, PL2303, CP2102}},
        MachineCase{"OnlyVirtualTtys", [](const std::string &) {}, {}}),
    [](const testing::TestParamInfo<MachineCase> &info) { return std::string(info.param.name); });

TEST_F(PortDiscovery, NumbersInNamesAreOrderedByValue)
{
    int usbPort = 4;
    // Sorted as plain text, ttyUSB10 and ttyUSB11 would come before ttyUSB9. The names are also
    // added out of order, so creation order cannot pass either.
    for (const char *tty : {"ttyUSB10", "ttyUSB9", "ttyUSB1", "ttyUSB11"}) {
        // Gives each adapter a USB port of its own, from 1-5 for ttyUSB10 to 1-8 for ttyUSB11.
        std::string path = "1-" + std::to_string(++usbPort);
        addUsbAdapter(root, {path, tty, "ftdi_sio", "0403", "6001", "", "", ""});
    }
    std::vector<std::string> names;
    for (const Port &port : listed())
        names.push_back(port.device);
    EXPECT_EQ(names, (std::vector<std::string>{"/dev/ttyUSB1", "/dev/ttyUSB9", "/dev/ttyUSB10", "/dev/ttyUSB11"}));
}

// Links that udev makes ---------------------------------------------------------

TEST_F(PortDiscovery, UdevLinksLeadToTheirDevices)
{
    addLegacyUarts(root);
    addFtdiAdapter(root);
    addTwoPortAdapter(root);
    // This by-path name loses to the one added next: the two first differ after "usb", where '-'
    // sorts before 'v'. The record must show the "usb-0:2" link although it was made later.
    addSerialLinks(root, "ttyUSB0", "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0",
                   "pci-0000:00:14.0-usbv2-0:2:1.0-port0");
    // The older naming scheme of by-path, beside the newer one: first by name.
    addSerialLinks(root, "ttyUSB0", "", "pci-0000:00:14.0-usb-0:2:1.0-port0");
    addSerialLinks(root, "ttyUSB3", "usb-FTDI_Dual_RS232-HS-if00-port0", "pci-0000:00:14.0-usb-0:5:1.0-port0");
    addSerialLinks(root, "ttyUSB4", "usb-FTDI_Dual_RS232-HS-if01-port0", "pci-0000:00:14.0-usb-0:5:1.1-port0");
    addSerialLinks(root, "ttyS0", "", "");
    // A link left behind by a device that is gone.
    ASSERT_EQ(symlink("../../ttyUSB9", (root + "/dev/serial/by-id/usb-gone-if00-port0").c_str()), 0);

    struct Links {
        std::string name, byId, byPath;
    };
    // Five records, as the link to the missing ttyUSB9 must not add one. ttyS1 was never given
    // links and ttyS0 has none to show; both must hold empty text.
    const std::vector<Links> expected = {
        {"ttyS0", "", ""},
        {"ttyS1", "", ""},
        {"ttyUSB0", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0",
         "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0"},
        {"ttyUSB3", "/dev/serial/by-id/usb-FTDI_Dual_RS232-HS-if00-port0",
         "/dev/serial/by-path/pci-0000:00:14.0-usb-0:5:1.0-port0"},
        {"ttyUSB4", "/dev/serial/by-id/usb-FTDI_Dual_RS232-HS-if01-port0",
         "/dev/serial/by-path/pci-0000:00:14.0-usb-0:5:1.1-port0"},
    };
    rsx_port_info *list = nullptr;
    // Fatal on a mismatch, because the loop below reads one record for each expected entry.
    ASSERT_EQ(rsxListPorts(&list), static_cast<int>(expected.size()));
    for (size_t index = 0; index < expected.size(); ++index) {
        SCOPED_TRACE(expected[index].name);
        EXPECT_EQ(list[index].name, expected[index].name);
        // Links in the records carry the tree's root. An empty link stays empty, as adding the
        // root would turn it into the root's own path.
        auto underRoot = [&](const std::string &path) { return path.empty() ? path : root + path; };
        EXPECT_EQ(list[index].serial_by_id, underRoot(expected[index].byId));
        EXPECT_EQ(list[index].serial_by_path, underRoot(expected[index].byPath));
    }
    rsxFreePortList(list);
}

// Lock states -------------------------------------------------------------------

struct LockCase {
    const char *name;
    // Prepares the lock path; returns the process the state names, or 0.
    pid_t (*prepare)(const std::string &lockPath);
    // The RSX_LOCK_ value that the record must show once prepare has run.
    int state;
};

class LockStates : public PortDiscovery, public testing::WithParamInterface<LockCase> {
protected:
    void SetUp() override
    {
        // The override replaces the base version, so the call is needed to set root and empty the
        // tree.
        PortDiscovery::SetUp();
        lock = uniqueLockName();
        removeLockLeftovers(lock);
    }
    // Defined further down, after heldLock and momentHolder, which it releases.
    void TearDown() override;

    LockName lock;
};

TEST_P(LockStates, AreReadWithoutTouchingTheLock)
{
    // The adapter's tty bears the lock's base name, so that listing it leads the library to the
    // lock file the case prepares.
    addFtdiAdapter(root, lock.base);
    pid_t owner = GetParam().prepare(lock.lockPath);
    // Zeroed so that a failed lstat leaves st_mode at 0. S_ISREG is then false and no missing file
    // is read; a FIFO is skipped too, as reading one could block.
    struct stat before {};
    bool present = lstat(lock.lockPath.c_str(), &before) == 0;
    const std::string content = S_ISREG(before.st_mode) ? readFile(lock.lockPath) : "";

    rsx_port_info *list = nullptr;
    ASSERT_EQ(rsxListPorts(&list), 1);
    EXPECT_EQ(list[0].lock_state, GetParam().state);
    // The cases expect a process id only for the locked and own states; free and unreadable go
    // with 0.
    EXPECT_EQ(list[0].lock_pid, owner);
    rsxFreePortList(list);

    struct stat after {};
    EXPECT_EQ(lstat(lock.lockPath.c_str(), &after) == 0, present);
    if (present) {
        // The same inode means the file was not removed and made again under the same name.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mtime, before.st_mtime);
    }
    // st_mtime counts whole seconds, so a rewrite within the same second shows only in the
    // content.
    if (present && S_ISREG(after.st_mode)) {
        EXPECT_EQ(readFile(lock.lockPath), content);
    }
}

// Returns 0 so that a case whose lock names no owner can write the file and return in one
// expression. Cases with a live owner ignore the result.
pid_t writeLock(const std::string &path, const std::string &content)
{
    writeFile(path, content, 0644);
    return 0;
}

// An exclusive flock on the lock file, held by this test for its whole run.
int heldLock = -1;
// Another process that holds the lock file under its flock for a moment.
FlockHolder momentHolder;

// Where a test makes a second name of the lock file.
std::string asidePath(const std::string &lockPath)
{
    return lockPath + ".aside";
}

void LockStates::TearDown()
{
    // Closing the only descriptor of that open file drops its flock. The reset to -1 keeps the
    // next case from closing a number that may by then belong to another file.
    if (heldLock >= 0)
        close(heldLock);
    heldLock = -1;
    // Runs after every case, also after those that never started a holder.
    letGo(&momentHolder);
    unlink(asidePath(lock.lockPath).c_str());
    removeLockLeftovers(lock);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LockStates,
    testing::Values(
        LockCase{"NoLockFile", [](const std::string &) { return pid_t(0); }, RSX_LOCK_FREE},
        LockCase{"LiveProcess",
                 [](const std::string &path) {
                     // The parent is a process that is surely not this one and stays alive during
                     // the test, so its id makes the lock a foreign, live one.
                     writeLock(path, lockContent(getppid()));
                     return getppid();
                 },
                 RSX_LOCK_LOCKED},
        LockCase{"DeadProcess", [](const std::string &path) { return writeLock(path, lockContent(deadProcess())); },
                 RSX_LOCK_FREE},
        LockCase{"Garbage", [](const std::string &path) { return writeLock(path, "garbage\n"); }, RSX_LOCK_FREE},
        LockCase{"Empty", [](const std::string &path) { return writeLock(path, ""); }, RSX_LOCK_FREE},
        LockCase{"ThisProcess",
                 [](const std::string &path) {
                     writeLock(path, lockContent(getpid()));
                     return getpid();
                 },
                 RSX_LOCK_OWN},
        LockCase{"Fifo",
                 [](const std::string &path) {
                     // A FIFO at the lock path is no regular file, and a plain open for reading
                     // would wait for a writer. The list must still return and show the state as
                     // unreadable.
                     mkfifo(path.c_str(), 0660);
                     return pid_t(0);
                 },
                 RSX_LOCK_UNREADABLE},
        // Another process busy with the lock for a moment, as when it takes
        // or removes it: the look waits for it.
        LockCase{"HeldForAMomentUnderAFlock",
                 [](const std::string &path) {
                     // Written before the flock is taken, so that a look that waits it out finds
                     // the parent's id and reports the port as locked.
                     writeLock(path, lockContent(getppid()));
                     momentHolder = holdFlock(path, LOCK_EX, 20);
                     return getppid();
                 },
                 RSX_LOCK_LOCKED},
        // A second name: never judged, as the lock routine never writes it.
        LockCase{"HardLinked",
                 [](const std::string &path) {
                     // The content names a live process, as in LiveProcess, so only the link count
                     // of 2 can turn the result into unreadable with pid 0.
                     writeLock(asidePath(path), lockContent(getppid()));
                     link(asidePath(path).c_str(), path.c_str());
                     return pid_t(0);
                 },
                 RSX_LOCK_UNREADABLE},
        // Another process busy with the lock, for longer than a look waits.
        LockCase{"HeldUnderAnExclusiveFlock",
                 [](const std::string &path) {
                     writeLock(path, lockContent(getppid()));
                     // A flock belongs to the open file, not to the process, so it blocks the
                     // library's own open of the same path even within this process. The
                     // descriptor stays in heldLock until TearDown.
                     heldLock = open(path.c_str(), O_RDONLY);
                     flock(heldLock, LOCK_EX);
                     return pid_t(0);
                 },
                 RSX_LOCK_UNREADABLE}),
    [](const testing::TestParamInfo<LockCase> &info) { return std::string(info.param.name); });

// Lists made and released again and again keep memory and descriptors flat:
// a lost free or close would grow with every round.
int openDescriptors()
{
    int count = 0;
    DIR *folder = opendir("/proc/self/fd");
    if (folder == nullptr)
        return -1;
    // Also counts ".", ".." and the descriptor of opendir itself. These three are in every result,
    // so the values serve only for comparing with each other.
    while (readdir(folder) != nullptr)
        ++count;
    closedir(folder);
    return count;
}

TEST_F(PortDiscovery, ListingOverAndOverLeavesMemoryAndDescriptorsFlat)
{
    LockName lock = uniqueLockName();
    removeLockLeftovers(lock);
    writeFile(lock.lockPath, lockContent(getppid()), 0644); // so that each look opens a lock file
    addFtdiAdapter(root, lock.base);
    addHubWithTwoAdapters(root);
    addLegacyUarts(root);
    addAcmModem(root);
    // udev's folders of links, so that each list also looks through them.
    addSerialLinks(root, lock.base, "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0",
                   "pci-0000:00:14.0-usb-0:2:1.0-port0");
    addSerialLinks(root, "ttyUSB1", "usb-Prolific_Technology_Inc._USB-Serial_Controller-if00-port0",
                   "pci-0000:00:14.0-usb-0:1.4:1.0-port0");
    // The count, and the ports that showed both links: 6 and 2.
    const auto listOnce = [] {
        rsx_port_info *list = nullptr;
        int count = rsxListPorts(&list);
        int linked = 0;
        for (int index = 0; index < count; ++index)
            linked += list[index].serial_by_id[0] != '\0' && list[index].serial_by_path[0] != '\0';
        rsxFreePortList(list);
        // Packs both numbers into one: 6 ports with 2 linked give 602, and a failed call with -1
        // gives -100.
        return count * 100 + linked;
    };
    // This first list comes before the measurements, so that whatever the library sets up just
    // once is not taken for growth.
    ASSERT_EQ(listOnce(), 602);
    const int descriptors = openDescriptors();
    // The bytes that malloc has handed out and not got back, as glibc counts them.
    const size_t memory = mallinfo2().uordblks;
    // Wrong rounds are counted and checked after the loop, which keeps the test framework from
    // allocating memory between the two readings.
    int wrong = 0;
    for (int round = 0; round < 2000; ++round)
        wrong += listOnce() != 602;
    const size_t grown = mallinfo2().uordblks - memory;
    removeLockLeftovers(lock);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(openDescriptors(), descriptors);
    // Over 2,000 rounds the limit allows about 8 bytes a round. A loss of 16 bytes in each would
    // make 32,000 and fail.
    EXPECT_LT(grown, 16384u) << "bytes in use after 2,000 lists";
}

// Failures and the environment -----------------------------------------------------

TEST_F(PortDiscovery, TreeWithoutTtyClassFailsWithCode18)
{
    // rmdir removes only an empty folder, so no device may be added to the tree before this.
    rmdir((root + "/sys/class/tty").c_str());
    // The marker shows that a failing call sets the pointer to null and does not just leave it
    // alone.
    rsx_port_info *list = reinterpret_cast<rsx_port_info *>(1);
    int count = 0;
    EXPECT_EQ(printedBy([&] { count = rsxListPorts(&list); }), reportLine("rsxListPorts", RSX_ERR_PORT_LIST));
    EXPECT_EQ(count, -1);
    EXPECT_EQ(list, nullptr);
}

TEST_F(PortDiscovery, NullListIsReported)
{
    int count = 0;
    EXPECT_EQ(printedBy([&] { count = rsxListPorts(nullptr); }), reportLine("rsxListPorts", RSX_ERR_NULL));
    EXPECT_EQ(count, -1);
}

TEST_F(PortDiscovery, TheRootIsReadOnce)
{
    addFtdiAdapter(root);
    EXPECT_EQ(listed(), std::vector<Port>{FTDI});
    // If the variable were read again, the second list would look in a folder that does not exist
    // and could not show the adapter.
    setenv("RSXLIB_SYSTEM_ROOT", "/nonexistent", 1);
    EXPECT_EQ(listed(), std::vector<Port>{FTDI});
    // Puts back the value from TreeEnvironment for the tests that follow in this process.
    setenv("RSXLIB_SYSTEM_ROOT", root.c_str(), 1);
}

} // namespace
