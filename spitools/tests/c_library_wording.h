// What the C library of a program words for it, where the two C libraries
// the programs are built with differ: glibc (the host and arm builds) and
// musl (the board build). perror's error descriptions, getopt's
// diagnostics, and whether getopt (the short-option one dogmtext uses)
// goes on looking for options after a word that is not one: glibc
// reorders the arguments, musl stops there, as POSIX has it. getopt_long
// (busprobe) reorders them with both.
#ifndef SPITOOLS_TESTS_C_LIBRARY_WORDING_H
#define SPITOOLS_TESTS_C_LIBRARY_WORDING_H

#include <string>

enum getopt_complaint {
    UNKNOWN_OPTION,        // -x
    MISSING_ARGUMENT,      // -s at the end
    UNKNOWN_LONG_OPTION,   // --bogus
    MISSING_LONG_ARGUMENT, // --speed at the end
    AMBIGUOUS_LONG_OPTION, // --c (only the start of glibc's line: its list of candidates follows)
};

struct c_library_wording {
    const char *name;
    bool getopt_reorders_arguments;
    // The description perror gives for error (an errno value).
    std::string (*error_text)(int error);
    // getopt's line on standard error, with its newline (or its start), for
    // the option named without dashes ("x", "speed").
    std::string (*diagnostic)(getopt_complaint complaint, const std::string &prog,
                              const std::string &option);
};

extern const c_library_wording glibc_wording;
extern const c_library_wording musl_wording;

// The wording of the programs under test: musl when the tests are built
// with SPITOOLS_TESTS_MUSL, glibc otherwise.
const c_library_wording &program_wording();

#endif
