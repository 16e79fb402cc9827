/*
 * Finds where one key ends in the bytes of a read and writes a key's bytes as hex text.
 * keyLength() looks at bytes[0] before any check, so count must be at least 1.
 */
#include "typed_keys.h"

#include <cstdio>

namespace {
constexpr unsigned char ESC = 0x1b;
}

size_t keyLength(const unsigned char *bytes, size_t count)
{
    size_t length = 1;
    if (bytes[0] == ESC && count > 1) {
        if (bytes[1] == '[') {
            length = 2;
            // Parameter bytes run up to one final byte: ESC [ 1 ; 5 C is taken whole, as 6 bytes.
            while (length < count && bytes[length] >= 0x20 && bytes[length] <= 0x3f)
                ++length;
            if (length < count && bytes[length] >= 0x40 && bytes[length] <= 0x7e)
                ++length;
        } else if (bytes[1] == 'O') {
            length = count > 2 ? 3 : 2;
        } else if (bytes[1] >= 0x20 && bytes[1] <= 0x7e) {
            length = 2;
        }
    } else if (bytes[0] >= 0xc2 && bytes[0] <= 0xf4) {
        // The first byte gives the full length, 0xe2 meaning 3; a byte that continues nothing ends
        // the key early and starts the next.
        size_t whole = bytes[0] >= 0xf0 ? 4 : bytes[0] >= 0xe0 ? 3 : 2;
        while (length < whole && length < count && bytes[length] >= 0x80 && bytes[length] <= 0xbf)
            ++length;
    }
    return length < LONGEST_KEY ? length : LONGEST_KEY;
}

void keyBytes(const unsigned char *key, size_t length, char *text, size_t size)
{
    size_t used = 0;
    text[0] = '\0';
    for (size_t index = 0; index < length && used < size; ++index)
        used += static_cast<size_t>(
            std::snprintf(text + used, size - used, index == 0 ? "0x%02x" : " 0x%02x", key[index]));
}
