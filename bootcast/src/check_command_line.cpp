#include "check_command_line.h"

#include "shown_text.h"

#include <getopt.h>

namespace {

constexpr int OPTION_JSON = 256; // --json has no short form

const option LONG_OPTIONS[] = {
    {"key-table", required_argument, nullptr, 'k'},
    {"json", no_argument, nullptr, OPTION_JSON},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

// One line naming the problem: the text before, the argument concerned
// (shown as the report shows names: a file name from a wildcard may hold
// any bytes) and the text after; then the pointer to --help.
check_command usage_error(const char* before, const char* argument = "", const char* after = "")
{
    std::fprintf(stderr, "bootcheck: %s", before);
    write_shown_text(stderr, argument);
    std::fprintf(stderr, "%s\nTry 'bootcheck --help' for more information.\n", after);
    return CHECK_USAGE_ERROR;
}

// After getopt_long returned '?': optopt holds the short option that is
// unknown, or the value of a long option given an argument it does not
// take, or 0 for an unknown long option (the argument before optind).
check_command option_error(char* argv[])
{
    if (optopt == 0)
        return usage_error("unknown option '", argv[optind - 1], "'");
    if (optopt == OPTION_JSON || optopt == 'h')
        return usage_error("option '", argv[optind - 1], "' takes no argument");
    const char short_option[3] = {'-', static_cast<char>(optopt), '\0'};
    return usage_error("unknown option '", short_option, "'");
}

} // namespace

check_command parse_check_command_line(int argc, char* argv[], check_options& options)
{
    options = {};
    opterr = 0; // messages of our own, with the program's name
    optind = 1;
    int option;
    // A leading '+' would stop at the first file name; without it the file
    // name may come before the options, as with most programs.
    while ((option = getopt_long(argc, argv, ":k:h", LONG_OPTIONS, nullptr)) != -1) {
        switch (option) {
        case 'k':
            options.key_table = optarg;
            break;
        case OPTION_JSON:
            options.json = true;
            break;
        case 'h':
            return CHECK_HELP;
        case ':':
            return usage_error("option '", argv[optind - 1], "' needs an argument");
        default:
            return option_error(argv);
        }
    }
    if (optind == argc)
        return usage_error("no image file given");
    if (argc - optind > 1)
        return usage_error("one image file at a time; '", argv[optind + 1], "' is one too many");
    options.image = argv[optind];
    return CHECK_RUN;
}

void show_check_help(FILE* out, const char* default_key_table)
{
    std::fprintf(
        out,
        "Usage: bootcheck [-k KEYTABLE] [--json] IMAGE\n"
        "Reads an LPC31xx boot image (as bootcast writes it: plain, CRC check or USB boot\n"
        "mode) and tells, field by field, whether the boot ROM would accept it.\n"
        "\n"
        "The kind of image is told from its content: a boot image (the 128-byte boot\n"
        "header, magic \"imgA\" at 0x04, boot_mode 10 or 11 at 0x1C) or a USB boot image\n"
        "(a 2048-byte block header, tag 0xE6000010 at 0x00, then the boot image\n"
        "enciphered with TEA). Every header field is shown decoded, and every check as\n"
        "ok or with what was expected and what was found. A USB boot image is\n"
        "deciphered with the boot ROM's key table to check payload_crc and the boot\n"
        "image inside it.\n"
        "\n"
        "Options:\n"
        "  -k, --key-table=FILE  read the 1024-byte TEA key table from FILE (USB boot\n"
        "                        images only); default: %s\n"
        "      --json            print the report as one JSON object\n"
        "  -h, --help            print this help and exit\n"
        "\n"
        "Exit status:\n"
        "  0  every check passed\n"
        "  1  at least one check failed (each failed check is named), or the file is\n"
        "     no image bootcheck recognises\n"
        "  2  usage error, the file cannot be read, or a USB boot image cannot be\n"
        "     deciphered (no usable key table) and nothing else failed\n",
        default_key_table);
}
