/*
 * Fills and evaluates the fixed-size report record. add_field and add_check claim the next slot of
 * a section and return a reference to it, through which the caller completes the texts;
 * report_status later reduces the collected results to an exit status. Nothing is allocated, and
 * texts longer than REPORT_TEXT_SIZE - 1 characters are cut.
 */
#include "check_report.h"

#include <cstdarg>
#include <cstdio>

const char* const SECTION_NAMES[SECTION_COUNT] = {"usb_header", "image", "found"};

namespace {

void put_text_v(char (&text)[REPORT_TEXT_SIZE], const char* format, va_list arguments)
{
    std::vsnprintf(text, REPORT_TEXT_SIZE, format, arguments);
}

} // namespace

report_field& add_field(report_section& section, const char* name, size_t offset, uint32_t value,
                        const char* meaning_format, ...)
{
    // The sections hold at most as many fields as the formats have; the
    // last slot is reused rather than written past.
    if (section.field_count < SECTION_MAX_FIELDS)
        ++section.field_count;
    report_field& field = section.field[section.field_count - 1];
    field.name = name;
    field.offset = static_cast<uint32_t>(offset);
    field.value = value;
    va_list arguments;
    va_start(arguments, meaning_format);
    put_text_v(field.meaning, meaning_format, arguments);
    va_end(arguments);
    return field;
}

report_check& add_check(report_section& section, const char* name, check_result result)
{
    if (section.check_count < SECTION_MAX_CHECKS)
        ++section.check_count;
    report_check& check = section.check[section.check_count - 1];
    // Clears the slot first, as it may hold the texts of an earlier check when the section is full
    // and the last slot is taken again.
    check = {};
    check.name = name;
    check.result = result;
    return check;
}

void put_text(char (&text)[REPORT_TEXT_SIZE], const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    put_text_v(text, format, arguments);
    va_end(arguments);
}

size_t count_checks(const check_report& report, check_result result)
{
    size_t count = 0;
    for (const report_section& section : report.section)
        for (size_t i = 0; i < section.check_count; ++i)
            if (section.check[i].result == result)
                ++count;
    return count;
}

int report_status(const check_report& report)
{
    // A failure outranks a check that was not made: one of each gives 1, not 2. A report without
    // any checks passes.
    if (count_checks(report, CHECK_FAILED) > 0)
        return CHECK_STATUS_FAILED;
    if (count_checks(report, CHECK_NOT_CHECKED) > 0)
        return CHECK_STATUS_CANNOT_TELL;
    return CHECK_STATUS_PASSED;
}
