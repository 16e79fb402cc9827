/*
 * Builds imitation sysfs trees below `root`, one machine layout per public function, out of
 * addDevice, addTty and addVirtualTty calls. Parents are added before their children, and the USB
 * layouts share one root hub and hang their devices below it. Functions can be combined on one
 * root as long as their device paths and tty names differ. addSerialLinks adds the matching names
 * below dev instead.
 */
#include "sysfs_machines.h"

#include "sysfs_tree.h"

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Prefix of the USB device paths here, relative in the same way as the other paths given to
// addDevice.
constexpr const char *ROOT_HUB = "pci0000:00/0000:00:14.0/usb1";

// The irq and clock are the same for all ports; the layouts vary type, line and port address.
Attributes uart(const std::string &type, const std::string &line, const std::string &port)
{
    return {{"type", type}, {"line", line}, {"port", port}, {"irq", "4"}, {"uartclk", "1843200"}};
}

// May run several times on one root: addHubWithTwoAdapters calls it and then calls addUsbAdapter
// twice, which calls it again. This relies on addDevice accepting a path that is already there.
void addRootHub(const std::string &root)
{
    addDevice(root, "pci0000:00", "pci", "");
    addDevice(root, "pci0000:00/0000:00:14.0", "pci", "xhci_hcd", {{"vendor", "0x8086"}, {"class", "0x0c0330"}});
    addDevice(root, ROOT_HUB, "usb", "usb",
              {{"idVendor", "1d6b"},
               {"idProduct", "0002"},
               {"manufacturer", "Linux 6.1.0-18-amd64 xhci-hcd"},
               {"product", "xHCI Host Controller"},
               {"serial", "0000:00:14.0"},
               {"bDeviceClass", "09"}});
}

// The USB device usb1/<usbPath> with its attributes; empty ones left out.
void addUsbDevice(const std::string &root, const std::string &usbPath, const Attributes &given)
{
    // Linux creates no manufacturer, product or serial file for a device that lacks the string, so
    // an empty value has to mean a missing file rather than an empty one. The adapter at 1-1.1
    // gets no serial this way.
    Attributes attributes;
    for (const auto &attribute : given) {
        if (!attribute.second.empty())
            attributes.push_back(attribute);
    }
    addDevice(root, std::string(ROOT_HUB) + "/" + usbPath, "usb", "usb", attributes);
}

// Turns "1-1/1-1.4" into "1-1.4", the name that the device's interfaces start with; a path without
// a slash is returned whole.
std::string lastPart(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

// Two ports have a pnp device each, while ttyS2 and ttyS3 share the one platform device, so the
// parent alone does not tell those two apart.
void addLegacyUarts(const std::string &root)
{
    addDevice(root, "pnp0", "", "");
    addDevice(root, "pnp0/00:01", "pnp", "serial", {{"id", "PNP0501"}});
    addDevice(root, "pnp0/00:02", "pnp", "serial", {{"id", "PNP0501"}});
    addDevice(root, "platform", "", "");
    addDevice(root, "platform/serial8250", "platform", "serial8250");
    addTty(root, "pnp0/00:01", "ttyS0", uart("4", "0", "0x3F8"));
    addTty(root, "pnp0/00:02", "ttyS1", uart("4", "1", "0x2F8"));
    addTty(root, "platform/serial8250", "ttyS2", uart("0", "2", "0x3E8"));
    addTty(root, "platform/serial8250", "ttyS3", uart("0", "3", "0x2E8"));
}

// Here a ctrl and a port device of serial-base stand between the hardware device and the tty. The
// pnp device of ttyS0 is therefore three levels above it, not directly above as in addLegacyUarts.
void addSerialBaseUarts(const std::string &root)
{
    addDevice(root, "pnp0", "", "");
    addDevice(root, "pnp0/00:00", "pnp", "serial", {{"id", "PNP0501"}});
    addDevice(root, "pnp0/00:00/00:00:0", "serial-base", "ctrl");
    addDevice(root, "pnp0/00:00/00:00:0/00:00:0.0", "serial-base", "port");
    addTty(root, "pnp0/00:00/00:00:0/00:00:0.0", "ttyS0", uart("4", "0", "0x3F8"));
    addDevice(root, "platform", "", "");
    addDevice(root, "platform/serial8250", "platform", "serial8250");
    addDevice(root, "platform/serial8250/serial8250:0", "serial-base", "ctrl");
    // The numbers skip 0 and 2, so a port's place in the list is not its line. Port 1 becomes
    // ttyS1 with type 0 at 0x2F8, port 3 becomes ttyS3 with type 4 at 0x2E8: two types below the
    // same platform device.
    for (const char *port : {"1", "3"}) {
        std::string folder = std::string("platform/serial8250/serial8250:0/serial8250:0.") + port;
        addDevice(root, folder, "serial-base", "port");
        addTty(root, folder, std::string("ttyS") + port,
               uart(port[0] == '3' ? "4" : "0", port, port[0] == '3' ? "0x2E8" : "0x2F8"));
    }
}

void addUsbAdapter(const std::string &root, const UsbAdapter &adapter)
{
    addRootHub(root);
    addUsbDevice(root, adapter.usbPath,
                 {{"idVendor", adapter.vendor},
                  {"idProduct", adapter.product},
                  {"manufacturer", adapter.manufacturerName},
                  {"product", adapter.productName},
                  {"serial", adapter.serial},
                  {"bDeviceClass", "00"}});
    // Interface folders repeat the device's own name: usbPath "1-1/1-1.4" gives
    // usb1/1-1/1-1.4/1-1.4:1.0. Any hub named in usbPath has to be added beforehand, as
    // addHubWithTwoAdapters does.
    const std::string interface = std::string(ROOT_HUB) + "/" + adapter.usbPath + "/" +
                                  lastPart(adapter.usbPath) + ":1.0";
    addDevice(root, interface, "usb", adapter.driver, {{"bInterfaceNumber", "00"}, {"bInterfaceClass", "ff"}});
    // USB serial drivers put a port device named like the tty between interface and tty, so the
    // name occurs twice in the path.
    addDevice(root, interface + "/" + adapter.tty, "usb-serial", adapter.driver, {{"port_number", "0"}});
    addTty(root, interface + "/" + adapter.tty, adapter.tty);
}

void addFtdiAdapter(const std::string &root, const std::string &tty)
{
    // The values fill UsbAdapter by position, so a change in its member order would mix them up
    // here and in addHubWithTwoAdapters.
    addUsbAdapter(root, {"1-2", tty, "ftdi_sio", "0403", "6001", "FTDI", "FT232R USB UART", "A50285BI"});
}

// Unlike the usb-serial adapters, the tty sits directly below an interface. Both interfaces belong
// to cdc_acm, but only 1.0 carries a tty. No product name is given, so readers of the tree meet a
// device without one.
void addAcmModem(const std::string &root)
{
    addRootHub(root);
    addUsbDevice(root, "1-3",
                 {{"idVendor", "2341"},
                  {"idProduct", "0043"},
                  {"manufacturer", "Arduino (www.arduino.cc)"},
                  {"serial", "75833353035351F0F0A1"},
                  {"bDeviceClass", "02"}});
    const std::string device = std::string(ROOT_HUB) + "/1-3";
    addDevice(root, device + "/1-3:1.0", "usb", "cdc_acm", {{"bInterfaceNumber", "00"}, {"bInterfaceClass", "02"}});
    addDevice(root, device + "/1-3:1.1", "usb", "cdc_acm", {{"bInterfaceNumber", "01"}, {"bInterfaceClass", "0a"}});
    addTty(root, device + "/1-3:1.0", "ttyACM0");
}

// The adapters lie one level deeper than in addFtdiAdapter, so a search upwards from a tty meets
// the adapter before the hub, which has a vendor and product id as well. The first adapter has no
// serial number.
void addHubWithTwoAdapters(const std::string &root)
{
    addRootHub(root);
    addUsbDevice(root, "1-1", {{"idVendor", "05e3"}, {"idProduct", "0608"}, {"product", "USB2.0 Hub"},
                               {"bDeviceClass", "09"}});
    addDevice(root, std::string(ROOT_HUB) + "/1-1/1-1:1.0", "usb", "hub", {{"bInterfaceClass", "09"}});
    addUsbAdapter(root, {"1-1/1-1.1", "ttyUSB1", "pl2303", "067b", "2303", "Prolific Technology Inc.",
                         "USB-Serial Controller", ""});
    addUsbAdapter(root, {"1-1/1-1.4", "ttyUSB2", "cp210x", "10c4", "ea60", "Silicon Labs",
                         "CP2102 USB to UART Bridge Controller", "0001"});
}

// Both ttys share one USB device without a serial number, and port_number is "0" for both. The
// interface number, 00 for ttyUSB3 and 01 for ttyUSB4, is what tells them apart.
void addTwoPortAdapter(const std::string &root)
{
    addRootHub(root);
    addUsbDevice(root, "1-5",
                 {{"idVendor", "0403"},
                  {"idProduct", "6010"},
                  {"manufacturer", "FTDI"},
                  {"product", "Dual RS232-HS"},
                  {"bDeviceClass", "00"}});
    const std::string device = std::string(ROOT_HUB) + "/1-5";
    const char *ttys[] = {"ttyUSB3", "ttyUSB4"};
    for (int number = 0; number < 2; ++number) {
        const std::string interface = device + "/1-5:1." + std::to_string(number);
        addDevice(root, interface, "usb", "ftdi_sio",
                  {{"bInterfaceNumber", "0" + std::to_string(number)}, {"bInterfaceClass", "ff"}});
        addDevice(root, interface + "/" + ttys[number], "usb-serial", "ftdi_sio", {{"port_number", "0"}});
        addTty(root, interface + "/" + ttys[number], ttys[number]);
    }
}

void addSerialLinks(const std::string &root, const std::string &tty, const std::string &byId,
                    const std::string &byPath)
{
    // An ordinary empty file takes the place of the device node, which gives the links a target
    // without root rights. The dev folder has to exist already, or no file is made.
    std::FILE *node = std::fopen((root + "/dev/" + tty).c_str(), "w");
    if (node != nullptr)
        std::fclose(node);
    const std::pair<const char *, std::string> links[] = {{"by-id", byId}, {"by-path", byPath}};
    for (const auto &link : links) {
        // An empty name means that this kind of link is not wanted, and its folder is not made for
        // it either.
        if (link.second.empty())
            continue;
        const std::string folder = root + "/dev/serial/" + link.first;
        // Parent first; a folder left by an earlier call makes mkdir fail, which does no harm.
        mkdir((root + "/dev/serial").c_str(), 0755);
        mkdir(folder.c_str(), 0755);
        // The target is relative to the link's folder: from dev/serial/by-id, "../../ttyUSB0"
        // leads to dev/ttyUSB0 below the same root, never to the real /dev. A name that is already
        // taken is reported and the loop goes on.
        if (symlink(("../../" + tty).c_str(), (folder + "/" + link.second).c_str()) != 0)
            std::perror(link.second.c_str());
    }
}

void addVirtualTtys(const std::string &root)
{
    // These names go through addVirtualTty, with no parent device given, unlike the addTty calls
    // above.
    for (const char *name : {"tty", "tty0", "tty1", "console", "ptmx"})
        addVirtualTty(root, name);
}
