// The words rsxports prints for kinds and lock states, and the reading of
// the texts it prints: device strings come from USB devices and may hold
// any bytes.
#ifndef RSXLIB_TOOLS_PORT_TEXT_H
#define RSXLIB_TOOLS_PORT_TEXT_H

#include <cstddef>
#include <cstdint>

// "uart", "usb-serial", "usb-modem" or "other".
const char *kindWord(int32_t kind);
// "free", "locked", "own" or "unreadable".
const char *lockWord(int32_t state);

// The length of the UTF-8 character at the start of `text`, 1 to 4, with
// its code point in `*code`; 0 when the bytes there are no valid UTF-8
// (`*code` then holds the first byte). `text` must not be at its end.
size_t nextCharacter(const char *text, uint32_t *code);

#endif
