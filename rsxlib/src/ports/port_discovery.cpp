// The serial devices of the machine, found in sysfs (rsxListPorts).
//
// This part owns the port list, public calls that take no handle: the list
// of the machine's serial devices read from sysfs (this file, with
// sysfs_device.cpp for a device's attributes and device_links.cpp for its
// udev links in /dev/serial), all under a system root that tests may move
// (system_root.cpp); the list as programs built against the first release
// step through it (port_list_v1.cpp, shared library only); and the older
// names and count of the serial driver's ports (port_list.cpp). Of the
// lock it only looks at a port's lock file, never takes one.
//
// Each entry of /sys/class/tty with a "device" link is read into one
// record of facts, kept in a growing collection, and at the end the
// collection is packed into one block: the records, then all their texts.
// So the caller gets the whole list from one allocation and frees it with
// one call, and a failure halfway leaves nothing behind.
#include "rsxlib.h"

#include "handle/report.h"
#include "lock/lock_file.h"
#include "ports/device_links.h"
#include "ports/sysfs_device.h"
#include "ports/system_root.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>

namespace {

constexpr const char *TTY_CLASS = "/sys/class/tty";
constexpr const char *DEVICE_TREE = "/sys/devices";
constexpr const char *DEVICE_FOLDER = "/dev";
constexpr const char *BY_ID_FOLDER = "/dev/serial/by-id";
constexpr const char *BY_PATH_FOLDER = "/dev/serial/by-path";
// The bus of the serial core's own port devices (kernels from 6.5 on): the
// driver that serves the port is that of the device above them.
constexpr const char *SERIAL_CORE_BUS = "serial-base";
// The serial core's type of a port where no UART was found (PORT_UNKNOWN).
constexpr const char *UNKNOWN_UART = "0";
constexpr int ID_LIMIT = 0xffff;
constexpr int INTERFACE_LIMIT = 0xff;
// Room for a short attribute or the name of a bus.
constexpr size_t NAME_SIZE = 64;

// The texts of a record, in the order of their buffers in PortFacts.
enum TextField { DEVICE_PATH, NAME, DRIVER, MANUFACTURER, PRODUCT, SERIAL, LOCATION, BY_ID, BY_PATH, TEXT_FIELDS };

// What was found out about one tty.
struct PortFacts {
    char text[TEXT_FIELDS][SYSFS_TEXT_SIZE];
    int32_t kind;
    int32_t vendor;
    int32_t product;
    int32_t lockState;
    int32_t lockPid;
    int32_t interfaceNumber;
};

// A record while the list is built: its texts as offsets into the
// collection's text store.
struct FoundPort {
    size_t text[TEXT_FIELDS];
    int32_t kind;
    int32_t vendor;
    int32_t product;
    int32_t lockState;
    int32_t lockPid;
    int32_t interfaceNumber;
};

struct PortCollection {
    FoundPort *ports;
    size_t count;
    size_t capacity;
    char *texts;
    size_t used;
    size_t room;
};

// A USB id as sysfs shows it, four hex digits; -1 when it is not one.
int32_t usbId(const char *text)
{
    char *end = nullptr;
    long value = std::strtol(text, &end, 16);
    if (end == text || *end != '\0' || value < 0 || value > ID_LIMIT)
        return -1;
    return static_cast<int32_t>(value);
}

// The device node's path: "/dev/" and DEVNAME of the tty's uevent, or the
// tty's name ('!' standing for '/') when uevent has none. False when the
// path does not fit.
bool devicePath(const char *classFolder, const char *name, char *path)
{
    char uevent[SYSFS_TEXT_SIZE];
    char node[SYSFS_TEXT_SIZE];
    std::snprintf(node, sizeof node, "%s", name);
    for (char *at = node; *at != '\0'; ++at) {
        if (*at == '!')
            *at = '/';
    }
    if (readAttribute(classFolder, "uevent", uevent, sizeof uevent)) {
        const char *line = uevent;
        while (line != nullptr) {
            const char *end = std::strchr(line, '\n');
            int length = static_cast<int>(end != nullptr ? end - line : std::strlen(line));
            if (length > 8 && std::strncmp(line, "DEVNAME=", 8) == 0)
                std::snprintf(node, sizeof node, "%.*s", length - 8, line + 8);
            line = end != nullptr ? end + 1 : nullptr;
        }
    }
    return formatPath(path, "%s%s/%s", systemRoot(), DEVICE_FOLDER, node);
}

// The driver serving the device at `device`: above the serial core's own
// port devices, that of the device they belong to.
void driverOf(const char *device, const char *top, char *driver)
{
    char folder[SYSFS_TEXT_SIZE];
    std::snprintf(folder, sizeof folder, "%s", device);
    char bus[NAME_SIZE];
    linkedName(folder, "subsystem", bus, sizeof bus);
    while (std::strcmp(bus, SERIAL_CORE_BUS) == 0 && climb(folder, top))
        linkedName(folder, "subsystem", bus, sizeof bus);
    linkedName(folder, "driver", driver, SYSFS_TEXT_SIZE);
}

// A USB interface number as sysfs shows it, two hex digits; -1 when it
// is not one.
int32_t interfaceNumber(const char *text)
{
    char *end = nullptr;
    long value = std::strtol(text, &end, 16);
    if (end == text || *end != '\0' || value < 0 || value > INTERFACE_LIMIT)
        return -1;
    return static_cast<int32_t>(value);
}

// The USB fields, from the first USB device at or above `device`, and the
// interface number from the first USB interface on the way there.
void usbFacts(const char *device, const char *top, PortFacts *facts)
{
    char folder[SYSFS_TEXT_SIZE];
    std::snprintf(folder, sizeof folder, "%s", device);
    int32_t interface = -1;
    do {
        char vendor[NAME_SIZE], product[NAME_SIZE], number[NAME_SIZE];
        if (interface < 0 && readAttribute(folder, "bInterfaceNumber", number, sizeof number))
            interface = interfaceNumber(number);
        if (readAttribute(folder, "idVendor", vendor, sizeof vendor) &&
            readAttribute(folder, "idProduct", product, sizeof product)) {
            if (usbId(vendor) < 0 || usbId(product) < 0)
                return;
            facts->vendor = usbId(vendor);
            facts->product = usbId(product);
            readAttribute(folder, "manufacturer", facts->text[MANUFACTURER], SYSFS_TEXT_SIZE);
            readAttribute(folder, "product", facts->text[PRODUCT], SYSFS_TEXT_SIZE);
            readAttribute(folder, "serial", facts->text[SERIAL], SYSFS_TEXT_SIZE);
            facts->interfaceNumber = interface;
            const char *slash = std::strrchr(folder, '/');
            std::snprintf(facts->text[LOCATION], SYSFS_TEXT_SIZE, "%s", slash != nullptr ? slash + 1 : folder);
            return;
        }
    } while (climb(folder, top));
}

// Finds out what the tty `name` is. False when it is no serial device: no
// "device" link, or a port of the serial core without a UART.
bool describePort(const char *name, PortFacts *facts)
{
    char classFolder[SYSFS_TEXT_SIZE], link[SYSFS_TEXT_SIZE], device[SYSFS_TEXT_SIZE];
    char tree[SYSFS_TEXT_SIZE], top[SYSFS_TEXT_SIZE], type[NAME_SIZE], bus[NAME_SIZE];
    // The device and the top of the device tree, both without links, so
    // that the one lies below the other whatever links the root holds.
    if (!formatPath(classFolder, "%s%s/%s", systemRoot(), TTY_CLASS, name) ||
        !formatPath(link, "%s/device", classFolder) || !formatPath(tree, "%s%s", systemRoot(), DEVICE_TREE) ||
        !hasEntry(classFolder, "device") || realpath(link, device) == nullptr || realpath(tree, top) == nullptr)
        return false;
    bool serialCore = readAttribute(classFolder, "type", type, sizeof type);
    if (serialCore && std::strcmp(type, UNKNOWN_UART) == 0)
        return false;

    std::memset(facts, 0, sizeof *facts);
    if (!devicePath(classFolder, name, facts->text[DEVICE_PATH]))
        return false;
    std::snprintf(facts->text[NAME], SYSFS_TEXT_SIZE, "%s", name);
    driverOf(device, top, facts->text[DRIVER]);
    linkedName(device, "subsystem", bus, sizeof bus);
    if (std::strcmp(bus, "usb-serial") == 0)
        facts->kind = RSX_PORT_USB_SERIAL;
    else if (std::strcmp(bus, "usb") == 0)
        facts->kind = RSX_PORT_USB_MODEM;
    else
        facts->kind = serialCore ? RSX_PORT_UART : RSX_PORT_OTHER;
    facts->vendor = -1;
    facts->product = -1;
    facts->interfaceNumber = -1;
    usbFacts(device, top, facts);
    char links[SYSFS_TEXT_SIZE];
    if (formatPath(links, "%s%s", systemRoot(), BY_ID_FOLDER))
        findDeviceLink(links, facts->text[DEVICE_PATH], facts->text[BY_ID]);
    if (formatPath(links, "%s%s", systemRoot(), BY_PATH_FOLDER))
        findDeviceLink(links, facts->text[DEVICE_PATH], facts->text[BY_PATH]);
    pid_t owner = 0;
    facts->lockState = peekLockFile(facts->text[DEVICE_PATH], &owner);
    facts->lockPid = static_cast<int32_t>(owner);
    return true;
}

// Copies `text` into the collection's text store; false without memory.
bool keepText(PortCollection *found, const char *text, size_t *offset)
{
    size_t length = std::strlen(text) + 1;
    if (found->used + length > found->room) {
        size_t room = (found->room + length) * 2;
        char *texts = static_cast<char *>(std::realloc(found->texts, room));
        if (texts == nullptr)
            return false;
        found->texts = texts;
        found->room = room;
    }
    std::memcpy(found->texts + found->used, text, length);
    *offset = found->used;
    found->used += length;
    return true;
}

// Adds a record to the collection; false without memory.
bool keepPort(PortCollection *found, const PortFacts &facts)
{
    if (found->count == found->capacity) {
        size_t capacity = found->capacity * 2 + 8;
        auto *ports = static_cast<FoundPort *>(std::realloc(found->ports, capacity * sizeof(FoundPort)));
        if (ports == nullptr)
            return false;
        found->ports = ports;
        found->capacity = capacity;
    }
    FoundPort &port = found->ports[found->count];
    for (int field = 0; field < TEXT_FIELDS; ++field) {
        if (!keepText(found, facts.text[field], &port.text[field]))
            return false;
    }
    port.kind = facts.kind;
    port.vendor = facts.vendor;
    port.product = facts.product;
    port.lockState = facts.lockState;
    port.lockPid = facts.lockPid;
    port.interfaceNumber = facts.interfaceNumber;
    ++found->count;
    return true;
}

// Orders names with the numbers in them compared by value.
int compareNames(const char *left, const char *right)
{
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    while (*left != '\0' && *right != '\0') {
        if (isDigit(*left) && isDigit(*right)) {
            while (*left == '0' && isDigit(left[1]))
                ++left;
            while (*right == '0' && isDigit(right[1]))
                ++right;
            size_t leftDigits = 0, rightDigits = 0;
            while (isDigit(left[leftDigits]))
                ++leftDigits;
            while (isDigit(right[rightDigits]))
                ++rightDigits;
            if (leftDigits != rightDigits)
                return leftDigits < rightDigits ? -1 : 1;
            int order = std::strncmp(left, right, leftDigits);
            if (order != 0)
                return order;
            left += leftDigits;
            right += rightDigits;
        } else if (*left != *right) {
            return static_cast<unsigned char>(*left) - static_cast<unsigned char>(*right);
        } else {
            ++left;
            ++right;
        }
    }
    return static_cast<unsigned char>(*left) - static_cast<unsigned char>(*right);
}

int comparePorts(const void *left, const void *right)
{
    return compareNames(static_cast<const rsx_port_info *>(left)->name,
                        static_cast<const rsx_port_info *>(right)->name);
}

// One block: the records, sorted by name, then their texts.
rsx_port_info *packList(const PortCollection &found)
{
    size_t records = found.count * sizeof(rsx_port_info);
    auto *list = static_cast<rsx_port_info *>(std::malloc(records + found.used));
    if (list == nullptr)
        return nullptr;
    char *texts = reinterpret_cast<char *>(list) + records;
    std::memcpy(texts, found.texts, found.used);
    for (size_t index = 0; index < found.count; ++index) {
        const FoundPort &port = found.ports[index];
        rsx_port_info &record = list[index];
        record.device_path = texts + port.text[DEVICE_PATH];
        record.name = texts + port.text[NAME];
        record.kind = port.kind;
        record.driver = texts + port.text[DRIVER];
        record.usb_vendor_id = port.vendor;
        record.usb_product_id = port.product;
        record.usb_manufacturer = texts + port.text[MANUFACTURER];
        record.usb_product = texts + port.text[PRODUCT];
        record.usb_serial = texts + port.text[SERIAL];
        record.lock_state = port.lockState;
        record.lock_pid = port.lockPid;
        record.usb_interface = port.interfaceNumber;
        record.usb_location = texts + port.text[LOCATION];
        record.serial_by_id = texts + port.text[BY_ID];
        record.serial_by_path = texts + port.text[BY_PATH];
    }
    std::qsort(list, found.count, sizeof(rsx_port_info), comparePorts);
    return list;
}

// Reads every tty of the class folder into `found`. Returns RSX_OK,
// RSX_ERR_PORT_LIST or RSX_ERR_NO_MEMORY.
int collectPorts(PortCollection *found)
{
    char classFolder[SYSFS_TEXT_SIZE];
    DIR *folder = formatPath(classFolder, "%s%s", systemRoot(), TTY_CLASS) ? opendir(classFolder) : nullptr;
    if (folder == nullptr)
        return RSX_ERR_PORT_LIST;
    auto *facts = static_cast<PortFacts *>(std::malloc(sizeof(PortFacts)));
    int result = facts != nullptr ? RSX_OK : RSX_ERR_NO_MEMORY;
    while (result == RSX_OK) {
        dirent *entry = readdir(folder);
        if (entry == nullptr)
            break;
        if (entry->d_name[0] == '.' || !describePort(entry->d_name, facts))
            continue;
        if (!keepPort(found, *facts))
            result = RSX_ERR_NO_MEMORY;
    }
    std::free(facts);
    closedir(folder);
    return result;
}

} // namespace

int rsxListPorts(rsx_port_info **list)
{
    if (list == nullptr) {
        reportFailure(nullptr, RSX_ERR_NULL, "rsxListPorts");
        return -1;
    }
    *list = nullptr;
    PortCollection found{};
    int result = collectPorts(&found);
    if (result == RSX_OK && found.count > 0) {
        *list = packList(found);
        if (*list == nullptr)
            result = RSX_ERR_NO_MEMORY;
    }
    int count = static_cast<int>(found.count);
    std::free(found.ports);
    std::free(found.texts);
    if (result != RSX_OK) {
        reportFailure(nullptr, result, "rsxListPorts");
        return -1;
    }
    return count;
}

void rsxFreePortList(rsx_port_info *list)
{
    std::free(list);
}
