/*
 * Fills the hex columns first, then appends the text.
 */
#include "hex_view.h"

size_t formatHexRow(const unsigned char *bytes, size_t count, char *out)
{
    static const char DIGITS[] = "0123456789abcdef";
    size_t length = 0;
    // Slots beyond count become blanks, so the text starts at offset 49 (16 * 3 + 1) in every row.
    for (size_t slot = 0; slot < HEX_ROW_BYTES; ++slot) {
        out[length++] = slot < count ? DIGITS[bytes[slot] >> 4] : ' ';
        out[length++] = slot < count ? DIGITS[bytes[slot] & 0x0f] : ' ';
        out[length++] = ' ';
    }
    out[length++] = ' ';
    for (size_t at = 0; at < count; ++at)
        out[length++] = bytes[at] >= 0x20 && bytes[at] < 0x7f ? static_cast<char>(bytes[at]) : '.';
    return length;
}
