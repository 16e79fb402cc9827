// Keys as the keyboard sends them: a key may be several bytes (a UTF-8
// character, a terminal's escape sequence for an arrow or a function
// key), and the lines that refuse a key show all its bytes. Shared by the
// escape commands and the values typed after them (a speed, a delay), so
// that a key is taken or refused whole everywhere.
#ifndef RSXLIB_TOOLS_TYPED_KEYS_H
#define RSXLIB_TOOLS_TYPED_KEYS_H

#include <cstddef>

constexpr size_t LONGEST_KEY = 16;
// Room for a key's bytes as keyBytes() shows them.
constexpr size_t KEY_BYTES_SIZE = LONGEST_KEY * 5 + 1;

// How many bytes of one read, from its first, make one key: a UTF-8
// character, or the escape sequence that a terminal sends for a key of
// its own (ESC [ ... final byte for the arrows and most others, ESC O
// and a byte for F1 to F4, ESC and a character for Alt and a key); else
// one byte. A key cut off by the end of the read ends there.
size_t keyLength(const unsigned char *bytes, size_t count);
// "0x1b 0x5b 0x41": the bytes of a key, for the lines that refuse it.
void keyBytes(const unsigned char *key, size_t length, char *text, size_t size);

#endif
