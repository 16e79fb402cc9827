/*
 * Lays out a finished report for people to read: file, kind and key table, then each present
 * section with its fields and checks, and a closing result line. The helpers print single lines or
 * name lists, while the main function decides the order and the blank lines. The verdict and the
 * counts are not worked out here but come from report_status and count_checks, the former also
 * being the source of the JSON form's verdict.
 */
#include "report_output.h"

#include "shown_text.h"

namespace {

const char* kind_text(image_kind kind)
{
    switch (kind) {
    case KIND_BOOT_IMAGE:
        return "boot image (128-byte boot header)";
    case KIND_USB_IMAGE:
        return "USB boot image (2048-byte block header, enciphered boot image)";
    default:
        return "unrecognised";
    }
}

// One section serves for the boot header in both kinds of image, so its title depends on the
// report's kind: in a USB image the header was found inside the deciphered payload.
const char* section_title(const check_report& report, int index)
{
    switch (index) {
    case SECTION_USB_HEADER:
        return "USB block header";
    case SECTION_IMAGE:
        return report.kind == KIND_USB_IMAGE ? "Boot header of the deciphered payload"
                                             : "Boot header";
    default:
        return "Words where the headers would be";
    }
}

void print_field(const report_field& field, FILE* out)
{
    // Three hex digits hold any offset in a 2048-byte header, whose last word is at 0x7fc. The
    // name's width is a minimum: a name longer than 14 characters shifts the value but is not cut.
    std::fprintf(out, "  0x%03x  %-14s 0x%08x", field.offset, field.name, field.value);
    if (field.meaning[0] != '\0')
        std::fprintf(out, "  %s", field.meaning);
    std::fputc('\n', out);
}

// A passed check shows what was found and a failed one also what was expected; an unchecked one
// shows neither, which leaves the note to give the reason. The cases end without a line feed so
// that the note can join the same line.
void print_check(const report_check& check, FILE* out)
{
    switch (check.result) {
    case CHECK_OK:
        std::fprintf(out, "  ok      %-15s %s", check.name, check.found);
        break;
    case CHECK_FAILED:
        std::fprintf(out, "  FAILED  %-15s expected %s, found %s", check.name, check.expected,
                     check.found);
        break;
    default:
        std::fprintf(out, "  --      %-15s", check.name);
        break;
    }
    if (check.note[0] != '\0')
        std::fprintf(out, " (%s)", check.note);
    std::fputc('\n', out);
}

// The names of the checks with the result, separated by ", ".
void print_names(const check_report& report, check_result result, FILE* out)
{
    // Empty before the first name and kept across sections, so names from different sections are
    // joined by a comma too.
    const char* separator = "";
    for (const report_section& section : report.section)
        for (size_t i = 0; i < section.check_count; ++i)
            if (section.check[i].result == result) {
                std::fprintf(out, "%s%s", separator, section.check[i].name);
                separator = ", ";
            }
}

} // namespace

void print_report_text(const check_report& report, FILE* out)
{
    // The names come from the command line and may hold any bytes: shown
    // so that none can start a line of its own or reach the terminal as a
    // control sequence. The problem text holds the key table's path.
    std::fputs("File: ", out);
    write_shown_text(out, report.file_name);
    std::fprintf(out, ", %s%llu bytes\n", report.file_length_known ? "" : "more than ",
                 static_cast<unsigned long long>(report.file_length));
    std::fprintf(out, "Kind: %s\n", kind_text(report.kind));
    if (report.key_table_path != nullptr) {
        std::fputs("Key table: ", out);
        write_shown_text(out, report.key_table_path);
        // An empty problem text means that there is nothing to say against the table, and only its
        // path is shown.
        if (report.key_table_problem[0] != '\0') {
            std::fputs(" (not usable: ", out);
            write_shown_text(out, report.key_table_problem);
            std::fputc(')', out);
        }
        std::fputc('\n', out);
    }

    for (int index = 0; index < SECTION_COUNT; ++index) {
        const report_section& section = report.section[index];
        if (!section.present)
            continue;
        std::fprintf(out, "\n%s\n", section_title(report, index));
        if (section.note[0] != '\0')
            std::fprintf(out, "  (%s)\n", section.note);
        for (size_t i = 0; i < section.field_count; ++i)
            print_field(section.field[i], out);
        // The blank line parts fields from checks, so it is left out when either group is empty.
        if (section.field_count > 0 && section.check_count > 0)
            std::fputc('\n', out);
        for (size_t i = 0; i < section.check_count; ++i)
            print_check(section.check[i], out);
    }

    const int status = report_status(report);
    // Adds up the three results, so unchecked checks count in the total as well.
    const size_t total = count_checks(report, CHECK_OK) + count_checks(report, CHECK_FAILED) +
                         count_checks(report, CHECK_NOT_CHECKED);
    std::fputs("\nResult: ", out);
    if (status == CHECK_STATUS_PASSED) {
        std::fprintf(out, "passed, all %zu checks\n", total);
        return;
    }
    // Only the checks behind the verdict are named. With 2 failed and 3 unchecked out of 9, a
    // failed status gives the two failed names and "(2 of 9 checks)"; the unchecked ones appear
    // only in their sections.
    const check_result shown = status == CHECK_STATUS_FAILED ? CHECK_FAILED : CHECK_NOT_CHECKED;
    std::fputs(status == CHECK_STATUS_FAILED ? "failed: " : "cannot tell, not checked: ", out);
    print_names(report, shown, out);
    std::fprintf(out, " (%zu of %zu checks)\n", count_checks(report, shown), total);
}
