// bootcheck: reads an LPC31xx boot image back (plain, CRC check or USB
// boot mode) and tells, field by field, whether the boot ROM would accept
// it. Read the file, check it, write the report: the exit status is the
// verdict.

#include "check_command_line.h"
#include "check_report.h"
#include "image_check.h"
#include "image_file.h"
#include "image_kind.h"
#include "key_table.h"
#include "report_output.h"
#include "shown_text.h"
#include "usb_check.h"

#include <cstdio>
#include <cstring>

#ifndef BOOTCAST_KEY_TABLE_PATH
#error "BOOTCAST_KEY_TABLE_PATH: where this build reads the TEA key table by default"
#endif

namespace {

// The report of one run: too large for the stack of a small machine.
check_report report;
key_table keys;

int run(int argc, char* argv[])
{
    check_options options;
    switch (parse_check_command_line(argc, argv, options)) {
    case CHECK_HELP:
        show_check_help(stdout, BOOTCAST_KEY_TABLE_PATH);
        return std::fflush(stdout) == 0 ? CHECK_STATUS_PASSED : CHECK_STATUS_CANNOT_TELL;
    case CHECK_USAGE_ERROR:
        return CHECK_STATUS_CANNOT_TELL;
    case CHECK_RUN:
        break;
    }

    // Read.
    image_file file;
    const int read_error = read_image_file(options.image, file);
    if (read_error != 0) {
        std::fputs("bootcheck: ", stderr);
        write_shown_text(stderr, options.image);
        std::fprintf(stderr, ": %s\n", std::strerror(read_error));
        return CHECK_STATUS_CANNOT_TELL;
    }

    // Check, into a report that starts empty.
    report = {};
    report.file_name = options.image;
    report.file_length = file.length_known ? file.length : file.held;
    report.file_length_known = file.length_known;
    report.kind = recognise_image(file);
    switch (report.kind) {
    case KIND_BOOT_IMAGE:
        check_boot_image(file.bytes, file.held, file.length, file.length_known, IMAGE_IN_FILE,
                         report.section[SECTION_IMAGE]);
        break;
    case KIND_USB_IMAGE: {
        // Only a USB boot image needs the key table.
        report.key_table_path =
            options.key_table != nullptr ? options.key_table : BOOTCAST_KEY_TABLE_PATH;
        char problem[KEY_TABLE_PROBLEM_SIZE];
        const bool have_keys = read_key_table(report.key_table_path, keys, problem) == 0;
        if (!have_keys) {
            std::fputs("bootcheck: ", stderr);
            write_shown_text(stderr, problem);
            std::fputc('\n', stderr);
            std::snprintf(report.key_table_problem, sizeof report.key_table_problem, "%s",
                          problem);
        }
        check_usb_image(file, have_keys ? &keys : nullptr, report);
        break;
    }
    case KIND_UNRECOGNISED:
        report_unrecognised(file, report);
        break;
    }

    // Write.
    if (options.json)
        print_report_json(report, stdout);
    else
        print_report_text(report, stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fputs("bootcheck: can't write the report to standard output\n", stderr);
        return CHECK_STATUS_CANNOT_TELL;
    }
    return report_status(report);
}

} // namespace

int main(int argc, char* argv[])
{
    return run(argc, argv);
}
