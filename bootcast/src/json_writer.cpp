#include "json_writer.h"

namespace {

void indent(const json_writer& json)
{
    std::fputc('\n', json.out);
    for (int level = 0; level < json.depth; ++level)
        std::fputs("  ", json.out);
}

// Before any value or key: the comma and line break that separate it from
// what came before at its level. A value right after its key stays on the
// key's line.
void separate(json_writer& json)
{
    if (json.after_key) {
        json.after_key = false;
        return;
    }
    if (json.depth == 0)
        return;
    if (json.has_items[json.depth - 1])
        std::fputc(',', json.out);
    json.has_items[json.depth - 1] = true;
    indent(json);
}

void open(json_writer& json, char bracket)
{
    separate(json);
    std::fputc(bracket, json.out);
    if (json.depth < JSON_MAX_DEPTH)
        json.has_items[json.depth] = false;
    ++json.depth;
}

void close(json_writer& json, char bracket)
{
    --json.depth;
    if (json.depth < JSON_MAX_DEPTH && json.has_items[json.depth])
        indent(json);
    std::fputc(bracket, json.out);
}

// Length of the well-formed UTF-8 sequence at text (1 to 4), or 0 when the
// byte there does not begin one.
size_t utf8_sequence_length(const unsigned char* text)
{
    const unsigned char lead = text[0];
    if (lead < 0x80)
        return 1;
    size_t length;
    unsigned char low = 0x80; // range of the second byte
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0; // no overlong forms
        if (lead == 0xED)
            high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90; // no overlong forms
        if (lead == 0xF4)
            high = 0x8F; // nothing beyond U+10FFFF
    } else {
        return 0;
    }
    if (text[1] < low || text[1] > high)
        return 0;
    for (size_t i = 2; i < length; ++i)
        if (text[i] < 0x80 || text[i] > 0xBF)
            return 0;
    return length;
}

} // namespace

void json_start(json_writer& json, FILE* out)
{
    json = {};
    json.out = out;
}

void json_begin_object(json_writer& json)
{
    open(json, '{');
}

void json_end_object(json_writer& json)
{
    close(json, '}');
}

void json_begin_array(json_writer& json)
{
    open(json, '[');
}

void json_end_array(json_writer& json)
{
    close(json, ']');
}

void json_key(json_writer& json, const char* key)
{
    json_string(json, key);
    std::fputs(": ", json.out);
    json.after_key = true;
}

void json_string(json_writer& json, const char* text)
{
    separate(json);
    std::fputc('"', json.out);
    const unsigned char* at = reinterpret_cast<const unsigned char*>(text);
    while (*at != '\0') {
        const unsigned char byte = *at;
        if (byte == '"' || byte == '\\') {
            std::fputc('\\', json.out);
            std::fputc(byte, json.out);
            ++at;
        } else if (byte == '\n') {
            std::fputs("\\n", json.out);
            ++at;
        } else if (byte == '\t') {
            std::fputs("\\t", json.out);
            ++at;
        } else if (byte == '\r') {
            std::fputs("\\r", json.out);
            ++at;
        } else if (byte < 0x20) {
            std::fprintf(json.out, "\\u%04x", byte);
            ++at;
        } else {
            // A NUL inside a sequence stops it: the terminator is never
            // read past.
            const size_t length = utf8_sequence_length(at);
            if (length == 0) {
                std::fputs("\\ufffd", json.out);
                ++at;
            } else {
                std::fwrite(at, 1, length, json.out);
                at += length;
            }
        }
    }
    std::fputc('"', json.out);
}

void json_number(json_writer& json, uint64_t number)
{
    separate(json);
    std::fprintf(json.out, "%llu", static_cast<unsigned long long>(number));
}

void json_bool(json_writer& json, bool value)
{
    separate(json);
    std::fputs(value ? "true" : "false", json.out);
}

void json_null(json_writer& json)
{
    separate(json);
    std::fputs("null", json.out);
}

void json_finish(json_writer& json)
{
    std::fputc('\n', json.out);
}
