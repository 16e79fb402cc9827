#include "port_text.h"

#include "rsxlib.h"

const char *kindWord(int32_t kind)
{
    switch (kind) {
    case RSX_PORT_UART:
        return "uart";
    case RSX_PORT_USB_SERIAL:
        return "usb-serial";
    case RSX_PORT_USB_MODEM:
        return "usb-modem";
    default:
        return "other";
    }
}

const char *lockWord(int32_t state)
{
    switch (state) {
    case RSX_LOCK_FREE:
        return "free";
    case RSX_LOCK_LOCKED:
        return "locked";
    case RSX_LOCK_OWN:
        return "own";
    default:
        return "unreadable";
    }
}

size_t nextCharacter(const char *text, uint32_t *code)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(text);
    *code = bytes[0];
    if (bytes[0] < 0x80)
        return 1;
    size_t length = 0;
    uint32_t lowest = 0;
    if (bytes[0] >= 0xc2 && bytes[0] <= 0xdf) {
        length = 2;
        lowest = 0x80;
    } else if (bytes[0] >= 0xe0 && bytes[0] <= 0xef) {
        length = 3;
        lowest = 0x800;
    } else if (bytes[0] >= 0xf0 && bytes[0] <= 0xf4) {
        length = 4;
        lowest = 0x10000;
    } else {
        return 0;
    }
    uint32_t value = bytes[0] & (0x7f >> length);
    for (size_t at = 1; at < length; ++at) {
        if ((bytes[at] & 0xc0) != 0x80) // also stops at the terminating zero
            return 0;
        value = (value << 6) | (bytes[at] & 0x3f);
    }
    if (value < lowest || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
        return 0;
    *code = value;
    return length;
}
