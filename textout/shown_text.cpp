/*
 * Walks a NUL-terminated text one UTF-8 character at a time, printing or only counting its shown
 * form. The count grows in the same branches with or without a stream, so a caller can measure a
 * text first and print it later with the same width.
 */
#include "shown_text.h"

#include "utf8_reading.h"

#include <cstdint>

size_t write_shown_text(std::FILE* out, const char* text)
{
    size_t shown = 0;
    while (*text != '\0') {
        uint32_t code;
        const size_t length = utf8_character(text, &code);
        if (length == 0) {
            if (out != nullptr)
                std::fputc('?', out);
            shown += 1;
            text += 1;
            continue;
        }
        if (is_control_character(code)) {
            for (size_t i = 0; i < length; ++i)
                if (out != nullptr)
                    std::fprintf(out, "\\x%02x", static_cast<unsigned char>(text[i]));
            // U+009B takes two bytes, so it is shown as \xc2\x9b and counts 8.
            shown += 4 * length;
        } else if (code == '\\') {
            if (out != nullptr)
                std::fputs("\\\\", out);
            shown += 2;
        } else {
            if (out != nullptr)
                std::fwrite(text, 1, length, out);
            shown += 1;
        }
        text += length;
    }
    return shown;
}
