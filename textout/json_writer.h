// A small JSON emitter, the one JSON writer of bootcheck and rsxports: one
// value written in order to a stream, indented by two spaces a level.
// Strings are written as valid UTF-8 whatever bytes they hold: '"' and
// '\' are escaped with a backslash, every control character (U+0000 to
// U+001F, U+007F to U+009F) as \u00XX, and a byte that is not part of a
// well-formed UTF-8 sequence becomes U+FFFD (\ufffd).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr int JSON_MAX_DEPTH = 16;

struct json_writer {
    FILE* out;
    int depth;                       // open objects and arrays
    bool has_items[JSON_MAX_DEPTH];  // per level: a member or element written
    bool after_key;                  // a key was written; its value comes next
};

// Starts writing to out.
void json_start(json_writer& json, FILE* out);

// Objects and arrays. Inside an object each value follows json_key.
void json_begin_object(json_writer& json);
void json_end_object(json_writer& json);
void json_begin_array(json_writer& json);
void json_end_array(json_writer& json);
void json_key(json_writer& json, const char* key);

// Values.
void json_string(json_writer& json, const char* text);
void json_number(json_writer& json, uint64_t number);
void json_signed_number(json_writer& json, int64_t number);
void json_bool(json_writer& json, bool value);
void json_null(json_writer& json);

// Ends the value with a line feed.
void json_finish(json_writer& json);
