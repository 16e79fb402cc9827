/*
 * Decides between a path to open as it stands and a name to look up in the library's device list.
 * A network address, or text that has a slash or names an existing file, goes straight into the
 * target; anything else, null included, goes through the list. A successful lookup copies the path
 * before the list is freed, so the target keeps no pointer into it.
 */
#include "port_choice.h"

#include "port_table.h"
#include "rsxlib.h"
#include "term_notice.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

constexpr const char NETWORK_SCHEME[] = "rfc2217://";

bool isUsbPort(const rsx_port_info &port)
{
    return port.kind == RSX_PORT_USB_SERIAL || port.kind == RSX_PORT_USB_MODEM;
}

void setPath(port_target &target, const char *path)
{
    std::snprintf(target.path, sizeof target.path, "%s", path);
}

// The listed device called `name`, or the one USB port when `name` is
// null. False after saying why there is none.
bool findListed(const char *name, port_target &target)
{
    rsx_port_info *ports = nullptr;
    int count = rsxListPorts(&ports); // prints its own line on failure
    if (count < 0)
        return false;
    int usbPorts = 0;
    int found = -1;
    for (int index = 0; index < count; ++index) {
        // With a name, `found` decides; without one, the counter does: two USB adapters make
        // usbPorts 2 and nothing is chosen, although `found` is the index of the second.
        if (name != nullptr ? std::strcmp(ports[index].name, name) == 0 : isUsbPort(ports[index])) {
            found = index;
            ++usbPorts;
        }
    }
    bool chosen = name != nullptr ? found >= 0 : usbPorts == 1;
    if (chosen) {
        setPath(target, ports[found].device_path);
    } else if (name != nullptr) {
        noticeBegin();
        noticeText("no serial device `");
        noticeShown(name);
        noticeText("' (rsxports lists them)");
        noticeEnd();
    } else if (count == 0) {
        notice("no serial devices found");
    } else {
        if (usbPorts == 0)
            notice("no USB serial port; name the port, one of these:");
        else
            notice("%d USB serial ports; name the port, one of these:", usbPorts);
        // The candidates, copied so that the list itself stays as the
        // library gave it for rsxFreePortList().
        auto *candidates = static_cast<rsx_port_info *>(std::malloc(sizeof(rsx_port_info) * count));
        // If malloc fails, the loop copies nothing and the table below shows the whole list
        // instead.
        int shown = 0;
        for (int index = 0; candidates != nullptr && index < count; ++index) {
            if (usbPorts == 0 || isUsbPort(ports[index]))
                candidates[shown++] = ports[index];
        }
        printTable(stderr, candidates != nullptr ? candidates : ports, candidates != nullptr ? shown : count);
        std::free(candidates);
    }
    rsxFreePortList(ports);
    return chosen;
}

} // namespace

bool choosePort(const char *given, port_target &target)
{
    target.network = given != nullptr && std::strncmp(given, NETWORK_SCHEME, sizeof NETWORK_SCHEME - 1) == 0;
    // A bare "ttyUSB0" counts as a path only if the working directory has a file of that name;
    // otherwise it is looked up as a device name.
    if (target.network || (given != nullptr && (std::strchr(given, '/') != nullptr || access(given, F_OK) == 0))) {
        setPath(target, given);
        return true;
    }
    return findListed(given, target);
}
