/*
 * Decodes one character by taking its length from the lead byte, adding six bits per continuation
 * byte and checking the resulting code point last.
 */
#include "utf8_reading.h"

size_t utf8_character(const char* text, uint32_t* code)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    *code = bytes[0];
    if (bytes[0] < 0x80)
        return 1;
    size_t length = 0;
    uint32_t lowest = 0; // the smallest code point of that length: no overlong forms
    if (bytes[0] >= 0xC2 && bytes[0] <= 0xDF) {
        length = 2;
        lowest = 0x80;
    } else if (bytes[0] >= 0xE0 && bytes[0] <= 0xEF) {
        length = 3;
        lowest = 0x800;
    } else if (bytes[0] >= 0xF0 && bytes[0] <= 0xF4) {
        length = 4;
        lowest = 0x10000;
    } else {
        return 0;
    }
    // The shift leaves the lead byte's payload bits: mask 0x1F for length 2, 0x0F for 3, 0x07 for
    // 4. E2 82 AC thus starts at 2, becomes 0x82 and ends as 0x20AC.
    uint32_t value = bytes[0] & (0x7Fu >> length);
    for (size_t at = 1; at < length; ++at) {
        if ((bytes[at] & 0xC0) != 0x80) // also stops at the terminating NUL
            return 0;
        value = (value << 6) | (bytes[at] & 0x3Fu);
    }
    if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *code = value;
    return length;
}

bool is_control_character(uint32_t code)
{
    return code < 0x20 || (code >= 0x7F && code <= 0x9F);
}
