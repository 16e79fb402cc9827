// Calendar dates of the header's build_time: seconds since 1970-01-01
// 00:00:00 UTC as an unsigned 32-bit word, which reaches into 2106.
#pragma once

#include <cstddef>
#include <cstdint>

// "2106-02-07 06:28:15 UTC" needs 24 bytes; the room for any unsigned in
// each part keeps the compiler from warning of a cut.
constexpr size_t UTC_TIME_TEXT_SIZE = 64;

// Writes "YYYY-MM-DD HH:MM:SS UTC". Computed here rather than by gmtime,
// so that a C library with a 32-bit time_t gives the same dates after 2038.
void format_utc_time(uint32_t seconds, char text[UTC_TIME_TEXT_SIZE]);
