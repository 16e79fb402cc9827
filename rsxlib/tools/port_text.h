// The words rsxports prints for kinds and lock states.
#ifndef RSXLIB_TOOLS_PORT_TEXT_H
#define RSXLIB_TOOLS_PORT_TEXT_H

#include <cstdint>

// "uart", "usb-serial", "usb-modem" or "other".
const char *kindWord(int32_t kind);
// "free", "locked", "own" or "unreadable".
const char *lockWord(int32_t state);

#endif
