// rsxListPorts for programs built against version 1.0 of the library,
// whose records ended with lock_pid and which step through the list by
// that shorter size. Only in the shared library, where such programs find
// it under the symbol version RSXLIB_1.0 (symbol_versions.map).
//
// The list is made as the current one, then each record is moved down to
// the old size in place: record i goes to i times the old size, which
// never lies beyond where the current record i began, so no record is
// overwritten before it has been read. The texts behind the records stay
// where they are, and rsxFreePortList frees the block as ever.
#include "rsxlib.h"

#include <cstddef>
#include <cstring>

namespace {

// The record of version 1.0: the current one up to lock_pid.
struct PortInfoV1 {
    const char *device_path;
    const char *name;
    int32_t kind;
    const char *driver;
    int32_t usb_vendor_id;
    int32_t usb_product_id;
    const char *usb_manufacturer;
    const char *usb_product;
    const char *usb_serial;
    int32_t lock_state;
    int32_t lock_pid;
};

static_assert(offsetof(PortInfoV1, lock_pid) == offsetof(rsx_port_info, lock_pid) &&
                  offsetof(PortInfoV1, usb_serial) == offsetof(rsx_port_info, usb_serial) &&
                  sizeof(PortInfoV1) <= sizeof(rsx_port_info),
              "the old record is the start of the current one");

} // namespace

// Both versions of the exported rsxListPorts are defined here, so the
// shared library's own rsxListPorts stays inside it (hidden), where the
// version script cannot give it a version of its own.
__asm__(".hidden rsxListPorts");
extern "C" RSX_API int rsxListPortsV1_0(PortInfoV1 **list);
extern "C" RSX_API int rsxListPortsV1_1(rsx_port_info **list);
__asm__(".symver rsxListPortsV1_0, rsxListPorts@RSXLIB_1.0");
__asm__(".symver rsxListPortsV1_1, rsxListPorts@@RSXLIB_1.1");

int rsxListPortsV1_1(rsx_port_info **list)
{
    return rsxListPorts(list);
}

int rsxListPortsV1_0(PortInfoV1 **list)
{
    rsx_port_info *ports = nullptr;
    int count = rsxListPorts(list != nullptr ? &ports : nullptr);
    if (list == nullptr)
        return count;
    auto *old = reinterpret_cast<PortInfoV1 *>(ports);
    for (int index = 0; index < count; ++index) {
        PortInfoV1 record;
        std::memcpy(&record, &ports[index], sizeof record);
        std::memcpy(&old[index], &record, sizeof record);
    }
    *list = old;
    return count;
}
