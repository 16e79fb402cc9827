#include "port_json.h"

#include "port_text.h"

#include <cstdint>

namespace {

void printString(std::FILE *out, const char *text)
{
    std::fputc('"', out);
    while (*text != '\0') {
        uint32_t code;
        size_t length = nextCharacter(text, &code);
        if (length == 0)
            std::fputs("\\ufffd", out);
        else if (code == '"' || code == '\\')
            std::fprintf(out, "\\%c", static_cast<char>(code));
        else if (code < 0x20 || code == 0x7f)
            std::fprintf(out, "\\u%04x", static_cast<unsigned>(code));
        else
            std::fwrite(text, 1, length, out);
        text += length == 0 ? 1 : length;
    }
    std::fputc('"', out);
}

// "    "key": "text",\n" at the given indent.
void printMember(std::FILE *out, const char *indent, const char *key, const char *text, bool last = false)
{
    std::fprintf(out, "%s\"%s\": ", indent, key);
    printString(out, text);
    std::fputs(last ? "\n" : ",\n", out);
}

void printUsb(std::FILE *out, const rsx_port_info &port)
{
    if (port.usb_vendor_id < 0) {
        std::fputs("      \"usb\": null,\n", out);
        return;
    }
    const char *indent = "        ";
    std::fputs("      \"usb\": {\n", out);
    std::fprintf(out, "%s\"vendor_id\": \"%04x\",\n", indent, static_cast<unsigned>(port.usb_vendor_id));
    std::fprintf(out, "%s\"product_id\": \"%04x\",\n", indent, static_cast<unsigned>(port.usb_product_id));
    if (port.usb_interface >= 0)
        std::fprintf(out, "%s\"interface\": %d,\n", indent, static_cast<int>(port.usb_interface));
    else
        std::fprintf(out, "%s\"interface\": null,\n", indent);
    printMember(out, indent, "location", port.usb_location);
    printMember(out, indent, "manufacturer", port.usb_manufacturer);
    printMember(out, indent, "product", port.usb_product);
    printMember(out, indent, "serial", port.usb_serial, true);
    std::fputs("      },\n", out);
}

// A text member that is null when the text is empty.
void printOptional(std::FILE *out, const char *indent, const char *key, const char *text)
{
    if (*text == '\0')
        std::fprintf(out, "%s\"%s\": null,\n", indent, key);
    else
        printMember(out, indent, key, text);
}

void printPort(std::FILE *out, const rsx_port_info &port, bool last)
{
    const char *indent = "      ";
    std::fputs("    {\n", out);
    printMember(out, indent, "device", port.device_path);
    printMember(out, indent, "name", port.name);
    printMember(out, indent, "kind", kindWord(port.kind));
    printMember(out, indent, "driver", port.driver);
    printUsb(out, port);
    printOptional(out, indent, "by_id", port.serial_by_id);
    printOptional(out, indent, "by_path", port.serial_by_path);
    printMember(out, indent, "lock", lockWord(port.lock_state));
    if (port.lock_state == RSX_LOCK_LOCKED || port.lock_state == RSX_LOCK_OWN)
        std::fprintf(out, "%s\"lock_pid\": %d\n", indent, static_cast<int>(port.lock_pid));
    else
        std::fprintf(out, "%s\"lock_pid\": null\n", indent);
    std::fputs(last ? "    }\n" : "    },\n", out);
}

} // namespace

void printJson(std::FILE *out, const rsx_port_info *ports, int count)
{
    if (count == 0) {
        std::fputs("{\n  \"ports\": []\n}\n", out);
        return;
    }
    std::fputs("{\n  \"ports\": [\n", out);
    for (int index = 0; index < count; ++index)
        printPort(out, ports[index], index + 1 == count);
    std::fputs("  ]\n}\n", out);
}
