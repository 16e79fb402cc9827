/*
 * Turns the library's numeric kinds and lock states into fixed words; a number outside the listed
 * cases gets the default word, so neither function returns null.
 */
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
