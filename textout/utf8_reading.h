// Reading UTF-8 one character at a time, as the JSON writer and the shown
// texts need it: texts from outside (file names, USB strings) may hold any
// bytes, and only well-formed sequences count as characters.
#pragma once

#include <cstddef>
#include <cstdint>

// The length (1 to 4) of the well-formed UTF-8 character at the start of
// text, with its code point in *code; 0 when the bytes there are no
// well-formed UTF-8 (an overlong form, a surrogate, beyond U+10FFFF, a
// stray or missing continuation byte), *code then holding the first byte.
// text must not be at its terminating NUL, and a sequence is never read
// past one.
size_t utf8_character(const char* text, uint32_t* code);

// True for the control characters: U+0000 to U+001F and U+007F to U+009F.
bool is_control_character(uint32_t code);
