// rsxports (rsxListPorts) on the real sysfs of Debian's amd64 kernel:
// every serial-core port with a UART behind it, QEMU's FTDI adapter with
// its USB attributes, and the lock state of a port, each as the guest's
// sysfs and lock directory show them.
#include "scenario_test.h"

#include <algorithm>
#include <cstdlib>
#include <map>

namespace {

using port_record = std::map<std::string, std::string>;

// The ports of "rsxports --json" as printed (one key per line): one record
// per object with the values of its keys, strings without their quotes;
// the keys of the nested "usb" object join the record.
std::vector<port_record> json_ports(const std::vector<std::string> &lines)
{
    std::vector<port_record> ports;
    for (const std::string &line : lines) {
        // The first two quotes on a line delimit the key. Lines without a quoted key followed by
        // ": ", such as braces or "status: 0", are passed over.
        const size_t key_start = line.find('"');
        const size_t key_end = key_start == std::string::npos ? key_start : line.find('"', key_start + 1);
        if (key_end == std::string::npos || line.compare(key_end + 1, 2, ": ") != 0)
            continue;
        const std::string key = line.substr(key_start + 1, key_end - key_start - 1);
        std::string value = line.substr(key_end + 3);
        // The comma has to go before the quotes are looked at, as it would otherwise be the last
        // character and hide the closing quote: "0403", becomes "0403" and then 0403. Unquoted
        // values such as null or a number stay as printed.
        if (!value.empty() && value.back() == ',')
            value.pop_back();
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // A "device" key opens a new record, so it has to be the first key of its object; a key
        // printed before it would land in the previous port's record, or be dropped if there is
        // none yet.
        if (key == "device")
            ports.emplace_back();
        if (!ports.empty())
            ports.back()[key] = value;
    }
    return ports;
}

struct sysfs_uart {
    std::string name;
    std::string driver;
};

// The serial-core ports with a UART behind them ("uart: ttyS3 type=4
// driver=serial", type 0 meaning none), in the list's order: by number.
std::vector<sysfs_uart> uarts_with_hardware(const std::vector<std::string> &lines)
{
    std::vector<sysfs_uart> uarts;
    for (const std::string &line : lines_starting(lines, "uart: ")) {
        // The name runs from index 6, just after "uart: ", to the next space: in "uart: ttyS3
        // type=4" that space is at 11, which leaves the five characters ttyS3.
        if (field(line, "type") != "0")
            uarts.push_back({line.substr(6, line.find(' ', 6) - 6), field(line, "driver")});
    }
    // Compares the numbers after the four characters of "ttyS", so that ttyS10 follows ttyS2;
    // sorting the names as text would put it first.
    std::sort(uarts.begin(), uarts.end(), [](const sysfs_uart &a, const sysfs_uart &b) {
        return std::atoi(a.name.c_str() + 4) < std::atoi(b.name.c_str() + 4);
    });
    return uarts;
}

// The listed ports begin with exactly these UARTs, free and not on USB.
void expect_uarts_listed(const std::vector<port_record> &ports, const std::vector<sysfs_uart> &uarts,
                         const std::string &locked_name = "")
{
    // Guards ports[i] below. A fatal assertion leaves only this helper, and the calling test goes
    // on. Ports beyond the UARTs are not looked at here, so callers check the total themselves.
    ASSERT_GE(ports.size(), uarts.size());
    for (size_t i = 0; i < uarts.size(); ++i) {
        // A copy, because operator[] of a map inserts missing keys and so cannot be used on the
        // const records. A key that was not printed reads as an empty string and fails its
        // comparison.
        port_record port = ports[i];
        SCOPED_TRACE(uarts[i].name);
        EXPECT_EQ(port["device"], "/dev/" + uarts[i].name);
        EXPECT_EQ(port["name"], uarts[i].name);
        EXPECT_EQ(port["kind"], "uart");
        EXPECT_EQ(port["driver"], uarts[i].driver);
        EXPECT_EQ(port["usb"], "null");
        // The port named by locked_name is excused from the two lock checks only; its other fields
        // must still match.
        if (uarts[i].name != locked_name) {
            EXPECT_EQ(port["lock"], "free");
            EXPECT_EQ(port["lock_pid"], "null");
        }
    }
}

class RsxportsConsole : public ScenarioTest {
protected:
    RsxportsConsole() : ScenarioTest("rsxports-console") {}
};

TEST_F(RsxportsConsole, ListsOnlyThePortWithAUart)
{
    std::vector<sysfs_uart> uarts = uarts_with_hardware(step("sysfs"));
    ASSERT_EQ(uarts.size(), 1u) << "the console's 16550 alone";
    std::vector<std::string> json = step("json");
    EXPECT_EQ(lines_starting(json, "status: "), std::vector<std::string>{"status: 0"});
    std::vector<port_record> ports = json_ports(json);
    // The helper accepts extra ports after the UARTs, so the exact count is checked here.
    EXPECT_EQ(ports.size(), 1u);
    expect_uarts_listed(ports, uarts);
}

class Rsxports : public ScenarioTest {
protected:
    Rsxports() : ScenarioTest("rsxports") {}
};

TEST_F(Rsxports, ListsEveryUartAndTheAdapterInOrder)
{
    std::vector<sysfs_uart> uarts = uarts_with_hardware(step("sysfs"));
    EXPECT_EQ(uarts.size(), 32u);
    std::vector<std::string> json = step("json");
    EXPECT_EQ(lines_starting(json, "status: "), std::vector<std::string>{"status: 0"});
    std::vector<port_record> ports = json_ports(json);
    // 32 UARTs and the adapter make 33 ports. With the first 32 matched against the UARTs, back()
    // is the one left over, and the assertion also ensures that there is a last element.
    ASSERT_EQ(ports.size(), uarts.size() + 1);
    // ttyS2 is held by a process in this scenario; PortLockedByALiveProcessShowsItsOwner checks
    // its lock fields.
    expect_uarts_listed(ports, uarts, "ttyS2");
    EXPECT_EQ(ports.back()["device"], "/dev/ttyUSB0");
}

TEST_F(Rsxports, AdapterShowsItsUsbAttributes)
{
    std::vector<std::string> sysfs = step("sysfs");
    std::vector<std::string> usb = lines_starting(sysfs, "usb: ttyUSB0 ");
    ASSERT_EQ(usb.size(), 1u);
    const std::string ids = field(usb[0], "ids");
    EXPECT_EQ(ids, "0403:6001") << "QEMU's usb-serial is an FTDI FT232";
    // Gives what follows "key: " on the first such line of the sysfs step. A missing line gives
    // "?", which shows up in the failed comparison instead of indexing an empty vector.
    auto text = [&](const char *key) {
        std::vector<std::string> lines = lines_starting(sysfs, std::string(key) + ": ");
        return lines.empty() ? std::string("?") : lines[0].substr(std::string(key).size() + 2);
    };

    std::vector<port_record> ports = json_ports(step("json"));
    ASSERT_FALSE(ports.empty());
    // Relies on the adapter being listed last, after all the UARTs; the device check that follows
    // catches any other order.
    port_record adapter = ports.back();
    EXPECT_EQ(adapter["device"], "/dev/ttyUSB0");
    EXPECT_EQ(adapter["kind"], "usb-serial");
    EXPECT_EQ(adapter["driver"], field(usb[0], "driver"));
    // The JSON keeps the two ids under separate keys, while the guest's line has them joined: 0403
    // and 6001 are compared as 0403:6001.
    EXPECT_EQ(adapter["vendor_id"] + ":" + adapter["product_id"], ids);
    EXPECT_EQ(adapter["manufacturer"], text("usb-manufacturer"));
    EXPECT_EQ(adapter["product"], text("usb-product"));
    EXPECT_EQ(adapter["serial"], text("usb-serial"));
    EXPECT_EQ(adapter["lock"], "free");
}

TEST_F(Rsxports, AdapterShowsItsInterfaceLocationAndLinks)
{
    std::vector<std::string> sysfs = step("sysfs");
    auto text = [&](const char *key) {
        std::vector<std::string> lines = lines_starting(sysfs, std::string(key) + ": ");
        return lines.empty() ? std::string("?") : lines[0].substr(std::string(key).size() + 2);
    };
    std::vector<std::string> links = lines_starting(sysfs, "links: ");
    ASSERT_EQ(links.size(), 1u);

    std::vector<port_record> ports = json_ports(step("json"));
    ASSERT_FALSE(ports.empty());
    port_record adapter = ports.back();
    // The interface number from sysfs is read as hexadecimal and compared in decimal form, so 00
    // is expected as 0 and 0a would be expected as 10.
    EXPECT_EQ(adapter["interface"], std::to_string(std::strtol(text("usb-interface").c_str(), nullptr, 16)));
    EXPECT_EQ(adapter["location"], text("usb-location"));
    EXPECT_EQ(adapter["by_id"], field(links[0], "by_id"));
    EXPECT_EQ(adapter["by_path"], field(links[0], "by_path"));
    // Goes over every port but the last, the adapter: none of the UARTs may have a stable link.
    // Adding to i rather than subtracting from the unsigned size avoids wrapping round at zero.
    for (size_t i = 0; i + 1 < ports.size(); ++i) {
        EXPECT_EQ(ports[i]["by_id"], "null") << ports[i]["name"];
        EXPECT_EQ(ports[i]["by_path"], "null") << ports[i]["name"];
    }

    std::vector<std::string> row = lines_starting(step("table"), "/dev/ttyUSB0 ");
    ASSERT_EQ(row.size(), 1u);
    // The two leading spaces require the link to be set off from the cell before it, not merely to
    // appear somewhere in the row.
    EXPECT_NE(row[0].find("  " + field(links[0], "by_id")), std::string::npos) << row[0];
}

TEST_F(Rsxports, PortLockedByALiveProcessShowsItsOwner)
{
    // The space after ttyS2 keeps a name such as ttyS20 from matching.
    std::vector<std::string> lock = lines_starting(step("sysfs"), "lock: ttyS2 ");
    ASSERT_EQ(lock.size(), 1u);
    for (port_record &port : json_ports(step("json"))) {
        if (port["name"] == "ttyS2") {
            EXPECT_EQ(port["lock"], "locked");
            // Both sides are text: the pid as the JSON printed it and the pid that the guest
            // reported for the lock.
            EXPECT_EQ(port["lock_pid"], field(lock[0], "pid"));
        }
    }
}

TEST_F(Rsxports, TableHasARowPerPort)
{
    std::vector<std::string> table = step("table");
    EXPECT_EQ(lines_starting(table, "status: "), std::vector<std::string>{"status: 0"});
    ASSERT_FALSE(table.empty());
    // rfind with position 0 tests only the start of the line, so a result of 0 means that the
    // header begins with DEVICE.
    EXPECT_EQ(table[0].rfind("DEVICE", 0), 0u) << "no header line";
    // The "/dev/" prefix leaves out the header and the status line, so the number of rows can be
    // compared with the number of JSON records.
    std::vector<std::string> rows = lines_starting(table, "/dev/");
    EXPECT_EQ(rows.size(), json_ports(step("json")).size());
    std::vector<std::string> adapter = lines_starting(table, "/dev/ttyUSB0 ");
    ASSERT_EQ(adapter.size(), 1u);
    for (const char *cell : {"usb-serial", "ftdi_sio", "0403:6001"})
        EXPECT_NE(adapter[0].find(cell), std::string::npos) << cell;
}

} // namespace
