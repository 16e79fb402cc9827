// What bootcheck found in one image file: the header fields it decoded
// and the result of every check, section by section (the USB block
// header, the boot header, or for an unrecognised file the words it found
// where the headers would be). Both the text and the JSON report are
// written from this record, and the exit status is derived from it.
#pragma once

#include "key_table.h"

#include <cstddef>
#include <cstdint>

// Exit statuses of bootcheck.
constexpr int CHECK_STATUS_PASSED = 0;      // every check passed
constexpr int CHECK_STATUS_FAILED = 1;      // at least one check failed
constexpr int CHECK_STATUS_CANNOT_TELL = 2; // usage error, unreadable file, or a check
                                            // that could not be made (no key table)

constexpr size_t REPORT_TEXT_SIZE = 192;
constexpr size_t SECTION_MAX_FIELDS = 12;
constexpr size_t SECTION_MAX_CHECKS = 12;

enum check_result { CHECK_OK, CHECK_FAILED, CHECK_NOT_CHECKED };

// A header word (or a fact about the image) and what it means.
struct report_field {
    const char* name;
    uint32_t offset; // byte offset in the header the section describes
    uint32_t value;
    char meaning[REPORT_TEXT_SIZE]; // decoded value; empty when the number says it all
};

// One check. expected and found are filled for every result a check can
// have; note says what the check covered, or why it was not made.
struct report_check {
    const char* name;
    check_result result;
    char expected[REPORT_TEXT_SIZE];
    char found[REPORT_TEXT_SIZE];
    char note[REPORT_TEXT_SIZE];
};

struct report_section {
    bool present;
    report_field field[SECTION_MAX_FIELDS];
    size_t field_count;
    report_check check[SECTION_MAX_CHECKS];
    size_t check_count;
    char note[REPORT_TEXT_SIZE]; // why the section's fields are not shown
};

enum image_kind { KIND_UNRECOGNISED, KIND_BOOT_IMAGE, KIND_USB_IMAGE };

// The sections in the order they are shown; SECTION_NAMES gives their
// stable names (the JSON keys).
enum report_section_index { SECTION_USB_HEADER, SECTION_IMAGE, SECTION_FOUND, SECTION_COUNT };
extern const char* const SECTION_NAMES[SECTION_COUNT];

struct check_report {
    const char* file_name;
    uint64_t file_length;   // when not known: how many bytes it is longer than
    bool file_length_known; // false: a stream longer than bootcheck reads
    image_kind kind;
    const char* key_table_path; // USB images: the key table used or tried
    char key_table_problem[KEY_TABLE_PROBLEM_SIZE]; // empty when the table was read
    report_section section[SECTION_COUNT];
};

// Adds a field; meaning_format (printf style) may be "".
report_field& add_field(report_section& section, const char* name, size_t offset, uint32_t value,
                        const char* meaning_format, ...)
    __attribute__((format(printf, 5, 6)));

// Adds a check with its result; its texts start empty.
report_check& add_check(report_section& section, const char* name, check_result result);

inline check_result passed_if(bool passed)
{
    return passed ? CHECK_OK : CHECK_FAILED;
}

// Writes into one of a field's or check's texts (printf style, cut to fit).
void put_text(char (&text)[REPORT_TEXT_SIZE], const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// How many checks of the report have the result.
size_t count_checks(const check_report& report, check_result result);

// CHECK_STATUS_FAILED when any check failed, else CHECK_STATUS_CANNOT_TELL
// when any was not made, else CHECK_STATUS_PASSED.
int report_status(const check_report& report);
