// The command line of bootcheck: bootcheck [-k KEYTABLE] [--json] IMAGE
#pragma once

#include <cstdio>

struct check_options {
    const char* image;     // the image file
    const char* key_table; // -k, --key-table; null: the built-in path
    bool json;             // --json
};

// What the command line asks for.
enum check_command { CHECK_RUN, CHECK_HELP, CHECK_USAGE_ERROR };

// Reads the options (getopt_long: options and the file name in any order,
// "--" ends the options). On CHECK_USAGE_ERROR one line naming the problem
// and a pointer to --help have gone to standard error.
check_command parse_check_command_line(int argc, char* argv[], check_options& options);

// The help text: usage, every option, the exit statuses. default_key_table
// is the key table path built in.
void show_check_help(FILE* out, const char* default_key_table);
