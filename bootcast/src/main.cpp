// bootcast: fills the 128-byte boot header of an LPC31xx image for the
// boot ROM's plain, CRC-check or USB boot mode and writes the result.

#include "command_line.h"
#include "image_header.h"
#include "key_table.h"
#include "run_files.h"
#include "run_options.h"
#include "standard_streams.h"
#include "usb_image.h"
#include "write_failure.h"

#include <cstdio>

#ifndef BOOTCAST_KEY_TABLE_PATH
#error "BOOTCAST_KEY_TABLE_PATH: where this build of bootcast reads the TEA key table"
#endif

namespace {

// One conversion: returns the exit status (0, -1, -2 or 9).
int run(int argc, char* argv[])
{
    std::fputs("LPC3130/31/41/52 Bootcast Utility v1.1\n", stdout);

    run_options options = {};
    if (parse_command_line(argc, argv, options) != 0) {
        std::fputs("   Wrong number of input parameters!\n", stdout);
        show_usage();
        return -1;
    }

    // The USB image needs the key table: without it the run stops before
    // the output file is touched.
    key_table keys = {};
    if (options.boot_mode == BOOT_MODE_USB && load_key_table(BOOTCAST_KEY_TABLE_PATH, keys) != 0)
        return 9;

    if (open_files(options) != 0) {
        std::fputs("    Bad params!\n", stdout);
        show_usage();
        close_files(options);
        return 9;
    }

    int status = make_boot_image(options.boot_mode, options.input_file, options.output_file);
    if (std::fflush(options.output_file) != 0 && status == 0)
        status = report_write_failure();
    // The USB image is written over the plain one from the file's start.
    if (std::fseek(options.output_file, 0, SEEK_SET) != 0 && status == 0 &&
        options.boot_mode == BOOT_MODE_USB)
        status = report_write_failure();

    if (status == 0 && options.boot_mode == BOOT_MODE_USB) {
        FILE* plain = std::fopen(options.output_name, "rb");
        if (plain == nullptr) {
            // The output was flushed above; the end of the process closes
            // both streams.
            std::fputs("   Can't open output file for read!\n", stdout);
            return 9;
        }
        status = make_usb_image(plain, options.output_file, keys, 0, 0);
        if (std::fflush(options.output_file) != 0 && status == 0)
            status = report_write_failure();
        std::fclose(plain);
    }

    if (close_files(options) != 0 && status == 0)
        status = report_write_failure();
    return status;
}

} // namespace

int main(int argc, char* argv[])
{
    if (guard_standard_streams() != 0)
        return 9;
    return run(argc, argv);
}
