/*
 * Writes a finished report as one JSON object, leaving commas, nesting and escaping to the
 * json_writer calls. The file, its kind and any key table come first, then the present sections,
 * the names of failed and unchecked checks, and the verdict. Output is streamed, so the order of
 * the calls is the order in the text, each key must be followed by its value, and each begin needs
 * its matching end.
 */
#include "report_output.h"

#include "json_writer.h"

#include <cstdio>

namespace {

// The value appears twice, as a decimal number for scripts to compute with and as a string in hex,
// which JSON numbers cannot express. The field's name is the key, so names must differ within a
// section.
void write_field(json_writer& json, const report_field& field)
{
    // Room for "0x", eight digits and the terminator.
    char hex[11];
    std::snprintf(hex, sizeof hex, "0x%08x", field.value);
    json_key(json, field.name);
    json_begin_object(json);
    json_key(json, "offset");
    json_number(json, field.offset);
    json_key(json, "value");
    json_number(json, field.value);
    json_key(json, "hex");
    json_string(json, hex);
    json_key(json, "meaning");
    json_string(json, field.meaning);
    json_end_object(json);
}

const char* result_name(check_result result)
{
    switch (result) {
    case CHECK_OK:
        return "ok";
    case CHECK_FAILED:
        return "failed";
    default:
        return "not_checked";
    }
}

// Expected, found and note are written even when empty, so a script finds the same four keys
// whatever the result.
void write_check(json_writer& json, const report_check& check)
{
    json_key(json, check.name);
    json_begin_object(json);
    json_key(json, "result");
    json_string(json, result_name(check.result));
    json_key(json, "expected");
    json_string(json, check.expected);
    json_key(json, "found");
    json_string(json, check.found);
    json_key(json, "note");
    json_string(json, check.note);
    json_end_object(json);
}

// Fields and checks are objects keyed by name; a section without any still gets both keys, each
// with an empty object.
void write_section(json_writer& json, const report_section& section)
{
    json_begin_object(json);
    json_key(json, "fields");
    json_begin_object(json);
    for (size_t i = 0; i < section.field_count; ++i)
        write_field(json, section.field[i]);
    json_end_object(json);
    json_key(json, "checks");
    json_begin_object(json);
    for (size_t i = 0; i < section.check_count; ++i)
        write_check(json, section.check[i]);
    json_end_object(json);
    json_key(json, "note");
    json_string(json, section.note);
    json_end_object(json);
}

// The names of the checks with the result, as an array.
void write_names(json_writer& json, const check_report& report, check_result result)
{
    // Names from all sections go into one flat array in section order; when no check has the
    // result, the array is empty.
    json_begin_array(json);
    for (const report_section& section : report.section)
        for (size_t i = 0; i < section.check_count; ++i)
            if (section.check[i].result == result)
                json_string(json, section.check[i].name);
    json_end_array(json);
}

} // namespace

const char* kind_name(image_kind kind)
{
    switch (kind) {
    case KIND_BOOT_IMAGE:
        return "boot_image";
    case KIND_USB_IMAGE:
        return "usb_image";
    default:
        return "unrecognised";
    }
}

const char* verdict_name(int status)
{
    switch (status) {
    case CHECK_STATUS_PASSED:
        return "passed";
    case CHECK_STATUS_FAILED:
        return "failed";
    default:
        return "cannot_tell";
    }
}

void print_report_json(const check_report& report, FILE* out)
{
    json_writer json;
    json_start(json, out);
    json_begin_object(json);
    json_key(json, "file");
    json_string(json, report.file_name);
    json_key(json, "file_length");
    if (report.file_length_known) {
        json_number(json, report.file_length);
    } else {
        // The key file_length stays, with null for "unknown", and the lower bound gets a key of
        // its own so that it cannot be mistaken for the real length.
        json_null(json);
        json_key(json, "file_length_more_than");
        json_number(json, report.file_length);
    }
    json_key(json, "kind");
    json_string(json, kind_name(report.kind));
    // A null path leaves out both key table entries. With a path, the problem is written even if
    // it is an empty string.
    if (report.key_table_path != nullptr) {
        json_key(json, "key_table");
        json_string(json, report.key_table_path);
        json_key(json, "key_table_problem");
        json_string(json, report.key_table_problem);
    }
    // The index picks both the section and its name, so SECTION_NAMES must keep the order of the
    // section constants.
    for (int index = 0; index < SECTION_COUNT; ++index) {
        if (!report.section[index].present)
            continue;
        json_key(json, SECTION_NAMES[index]);
        write_section(json, report.section[index]);
    }
    json_key(json, "failed");
    write_names(json, report, CHECK_FAILED);
    json_key(json, "not_checked");
    write_names(json, report, CHECK_NOT_CHECKED);
    // Verdict and exit_status come from this one value and so cannot disagree. The cast below
    // needs it to be zero or more: -1 would print as 18446744073709551615.
    const int status = report_status(report);
    json_key(json, "verdict");
    json_string(json, verdict_name(status));
    json_key(json, "exit_status");
    json_number(json, static_cast<uint64_t>(status));
    json_end_object(json);
    json_finish(json);
}
