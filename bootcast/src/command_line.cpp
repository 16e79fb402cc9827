/*
 * Turns the argument list into a boot mode and two file names, stopping at the first error with a
 * message on standard error. Options and names may be mixed in any order, since each argument is
 * classed by its first character alone. The caller must pass options with both names empty and a
 * default boot mode set: the final test looks for names still empty, and boot_mode is written only
 * when an option appears.
 */
#include "command_line.h"

#include "image_header.h"

#include <cstdio>
#include <cstring>

namespace {

bool is_option(const char* argument)
{
    return argument[0] == '-' || argument[0] == '/';
}

// The third character picks the mode: "-pc" CRC, "-pd" USB, anything else
// (the end of the argument too) plain. Later characters are ignored.
int32_t boot_mode_of(const char* option)
{
    // Reading the third character stays within the string because the caller has already matched
    // 'p' as the second; for "-p" it is the terminator, which selects the plain mode.
    switch (option[2]) {
    case 'c':
        return BOOT_MODE_CRC;
    case 'd':
        return BOOT_MODE_USB;
    default:
        return BOOT_MODE_PLAIN;
    }
}

} // namespace

int parse_command_line(int argc, const char* const argv[], run_options& options)
{
    bool have_input = false;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (is_option(argument)) {
            if (argument[1] != 'p') {
                std::fprintf(stderr, "Command error: unknown command option: %s\n", argument);
                return 1;
            }
            // A later option replaces an earlier one: "-pc -pd" ends in the USB mode.
            options.boot_mode = boot_mode_of(argument);
            continue;
        }
        // A name that does not fit its field is refused, never shortened
        // into the name of another file.
        const size_t length = std::strlen(argument);
        if (length >= FILE_NAME_SIZE) {
            std::fprintf(stderr,
                         "Command error: file name of %zu characters is too long "
                         "(at most %zu): %s\n",
                         length, FILE_NAME_SIZE - 1, argument);
            return 1;
        }
        char* field = have_input ? options.output_name : options.input_name;
        // The extra byte copies the terminator, for which the length test above has left room.
        std::memcpy(field, argument, length + 1);
        have_input = true;
    }
    if (options.input_name[0] == '\0' || options.output_name[0] == '\0') {
        std::fputs("Command error: need an input & output file names\n", stderr);
        return 1;
    }
    return 0;
}

void show_usage()
{
    std::fputs("\nUsage: bootcast [options] inputfile outputfile\n", stdout);
    std::fputs(" -pd \t\t Creates image for USB boot mode.\n", stdout);
    std::fputs(" -pc \t\t Creates image with CRC check boot mode.\n", stdout);
    std::fputs(" -p \t\t [default] Creates image with no-CRC check boot mode.\n", stdout);
    std::fputs("<inputfile> is treated as the LPC31xx image. The signed/encrypted image is "
               "written to the specified output file. It is assumed that the <inputfile> "
               "contains uninitialized header that will be overwritten with header data.\n\n",
               stdout);
}
