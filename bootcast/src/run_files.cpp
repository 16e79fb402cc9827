#include "run_files.h"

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
