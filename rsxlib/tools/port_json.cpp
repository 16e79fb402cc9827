/*
 * Walks the port array once and streams it to the JSON writer as nested objects. A key must be
 * followed by exactly one value, and a begin by its matching end, on whichever branch a helper
 * takes. What does not apply is written as null rather than left out, so that each port object has
 * the same top-level keys in the same order.
 */
#include "port_json.h"

#include "json_writer.h"
#include "port_text.h"

#include <cstdint>
#include <cstdio>

namespace {

// "key": "text", in the object being written.
void printMember(json_writer &json, const char *key, const char *text)
{
    json_key(json, key);
    json_string(json, text);
}

// "key": a USB id as four lower-case hex digits.
void printId(json_writer &json, const char *key, int32_t id)
{
    // Padded with zeros to at least four digits: 1027 gives "0403". The cast is there because %x
    // takes an unsigned value.
    char digits[16];
    std::snprintf(digits, sizeof digits, "%04x", static_cast<unsigned>(id));
    printMember(json, key, digits);
}

void printUsb(json_writer &json, const rsx_port_info &port)
{
    json_key(json, "usb");
    // A negative vendor id marks a port without USB data: null then stands for the whole object,
    // and the early return keeps the members below from being written after it.
    if (port.usb_vendor_id < 0) {
        json_null(json);
        return;
    }
    json_begin_object(json);
    printId(json, "vendor_id", port.usb_vendor_id);
    printId(json, "product_id", port.usb_product_id);
    json_key(json, "interface");
    // Interface 0 is a real interface, so only a negative number becomes null.
    if (port.usb_interface >= 0)
        json_signed_number(json, port.usb_interface);
    else
        json_null(json);
    printMember(json, "location", port.usb_location);
    printMember(json, "manufacturer", port.usb_manufacturer);
    printMember(json, "product", port.usb_product);
    printMember(json, "serial", port.usb_serial);
    json_end_object(json);
}

// "key": a text, or null when the text is empty.
void printOptional(json_writer &json, const char *key, const char *text)
{
    json_key(json, key);
    if (*text == '\0')
        json_null(json);
    else
        json_string(json, text);
}

void printLockPid(json_writer &json, const rsx_port_info &port)
{
    json_key(json, "lock_pid");
    // The process id is written only in these two lock states; in the others the field is not
    // read, and null tells a script that there is no holder to name.
    if (port.lock_state == RSX_LOCK_LOCKED || port.lock_state == RSX_LOCK_OWN)
        json_signed_number(json, port.lock_pid);
    else
        json_null(json);
}

void printPort(json_writer &json, const rsx_port_info &port)
{
    json_begin_object(json);
    printMember(json, "device", port.device_path);
    printMember(json, "name", port.name);
    printMember(json, "kind", kindWord(port.kind));
    printMember(json, "driver", port.driver);
    printUsb(json, port);
    printOptional(json, "by_id", port.serial_by_id);
    printOptional(json, "by_path", port.serial_by_path);
    printMember(json, "lock", lockWord(port.lock_state));
    printLockPid(json, port);
    json_end_object(json);
}

} // namespace

void printJson(std::FILE *out, const rsx_port_info *ports, int count)
{
    json_writer json;
    json_start(json, out);
    json_begin_object(json);
    json_key(json, "ports");
    json_begin_array(json);
    for (int index = 0; index < count; ++index)
        printPort(json, ports[index]);
    json_end_array(json);
    json_end_object(json);
    json_finish(json);
}
