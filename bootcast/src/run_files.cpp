#include "run_files.h"

#include "image_header.h"

#include <cstdio>
#include <sys/stat.h>

namespace {

// True when the name leads to the file that input is open on, by the same
// path or through a link.
bool names_open_file(const char* name, FILE* input)
{
    struct stat input_status;
    struct stat name_status;
    if (fstat(fileno(input), &input_status) != 0 || stat(name, &name_status) != 0)
        return false;
    return input_status.st_dev == name_status.st_dev && input_status.st_ino == name_status.st_ino;
}

// Why an existing output cannot hold the image; null when it can. A pipe or
// a socket takes the bytes away (or blocks with no reader), and USB mode
// reads its output back, which only a regular file gives. A name that does
// not exist yet becomes a regular file.
const char* unfit_output(const char* name, int32_t boot_mode)
{
    struct stat status;
    if (stat(name, &status) != 0)
        return nullptr;
    if (S_ISFIFO(status.st_mode))
        return "is a pipe";
    if (S_ISSOCK(status.st_mode))
        return "is a socket";
    if (boot_mode == BOOT_MODE_USB && !S_ISREG(status.st_mode))
        return "is not a regular file, which USB mode reads back";
    return nullptr;
}

} // namespace

int open_files(run_options& options)
{
    std::printf("\nOpening %s\n", options.input_name);
    options.input_file = std::fopen(options.input_name, "rb");
    if (options.input_file == nullptr) {
        std::fputs("   Can't open plaintext file!\n", stdout);
        return 9;
    }
    if (names_open_file(options.output_name, options.input_file)) {
        std::printf("   Output file %s is the input file!\n", options.output_name);
        return 9;
    }
    if (const char* unfit = unfit_output(options.output_name, options.boot_mode)) {
        std::printf("   Output file %s %s!\n", options.output_name, unfit);
        return 9;
    }
    options.output_file = std::fopen(options.output_name, "wb+");
    if (options.output_file == nullptr) {
        std::printf("   Can't create output file: %s!\n", options.output_name);
        return 9;
    }
    return 0;
}

int close_files(run_options& options)
{
    int status = 0;
    if (options.input_file != nullptr) {
        std::fclose(options.input_file);
        options.input_file = nullptr;
    }
    if (options.output_file != nullptr) {
        if (std::fclose(options.output_file) != 0)
            status = -2;
        options.output_file = nullptr;
    }
    return status;
}
