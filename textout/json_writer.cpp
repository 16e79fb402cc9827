/*
 * Streams indented JSON to a FILE as the calls arrive, keeping only the nesting state in
 * json_writer. Values and keys pass through separate(), which picks comma, line break or nothing
 * from depth, has_items and after_key. Callers must run json_start first, put json_key before each
 * value in an object, and pair each begin with its end.
 */
#include "json_writer.h"

#include "utf8_reading.h"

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
    // close() reads this flag too, to decide whether the bracket needs its own line.
    json.has_items[json.depth - 1] = true;
    indent(json);
}

void open(json_writer& json, char bracket)
{
    separate(json);
    std::fputc(bracket, json.out);
    // Clears what an earlier sibling at this depth left, or the first item would get a comma.
    if (json.depth < JSON_MAX_DEPTH)
        json.has_items[json.depth] = false;
    ++json.depth;
}

void close(json_writer& json, char bracket)
{
    // Depth drops first so the bracket lines up with its parent's level; an empty container stays
    // on one line, as {} or [].
    --json.depth;
    if (json.depth < JSON_MAX_DEPTH && json.has_items[json.depth])
        indent(json);
    std::fputc(bracket, json.out);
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
    // The key is separated and escaped like a string, so after_key may be set only afterwards;
    // json_string would use it up.
    json_string(json, key);
    std::fputs(": ", json.out);
    json.after_key = true;
}

void json_string(json_writer& json, const char* text)
{
    separate(json);
    std::fputc('"', json.out);
    while (*text != '\0') {
        uint32_t code;
        const size_t length = utf8_character(text, &code);
        if (length == 0)
            std::fputs("\\ufffd", json.out);
        else if (code == '"' || code == '\\')
            std::fprintf(json.out, "\\%c", static_cast<char>(code));
        else if (is_control_character(code))
            std::fprintf(json.out, "\\u%04x", static_cast<unsigned>(code));
        else
            std::fwrite(text, 1, length, json.out);
        // An unreadable byte is skipped singly, so the loop advances and reading resumes at the
        // next byte.
        text += length == 0 ? 1 : length;
    }
    std::fputc('"', json.out);
}

void json_number(json_writer& json, uint64_t number)
{
    separate(json);
    std::fprintf(json.out, "%llu", static_cast<unsigned long long>(number));
}

void json_signed_number(json_writer& json, int64_t number)
{
    separate(json);
    std::fprintf(json.out, "%lld", static_cast<long long>(number));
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
    // Ends the last line only; the stream stays open for the caller.
    std::fputc('\n', json.out);
}
