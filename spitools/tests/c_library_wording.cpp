/*
 * Supplies the texts that tests expect from perror and getopt, as one table of function pointers
 * for each of two C libraries. The error texts for glibc come from strerror in the running test
 * process, while those for musl and both sets of getopt lines are spelled out. program_wording
 * picks a table at build time, so a test makes the same calls whichever library the programs use.
 */
#include "c_library_wording.h"

#include <cerrno>
#include <cstring>

namespace {

// glibc's texts are those of this process's own C library when it is glibc
// too (the host and arm builds run their tests with the programs' library).
std::string glibc_error_text(int error)
{
    return strerror(error);
}

// Holds the errors the tests need. Any other number gives a text no program prints, so a missing
// entry shows up as a failed comparison that names the errno.
std::string musl_error_text(int error)
{
    switch (error) {
    case ENOENT:
        return "No such file or directory";
    case EINVAL:
        return "Invalid argument";
    case EIO:
        return "I/O error";
    case ENODEV:
        return "No such device";
    case ENOTTY:
        return "Not a tty";
    case ETIMEDOUT:
        return "Operation timed out";
    case EBUSY:
        return "Resource busy";
    case EPERM:
        return "Operation not permitted";
    default:
        return "<no musl text for errno " + std::to_string(error) + " here>";
    }
}

std::string glibc_diagnostic(getopt_complaint complaint, const std::string &prog,
                             const std::string &option)
{
    switch (complaint) {
    case UNKNOWN_OPTION:
        return prog + ": invalid option -- '" + option + "'\n";
    case MISSING_ARGUMENT:
        return prog + ": option requires an argument -- '" + option + "'\n";
    case UNKNOWN_LONG_OPTION:
        return prog + ": unrecognized option '--" + option + "'\n";
    case MISSING_LONG_ARGUMENT:
        return prog + ": option '--" + option + "' requires an argument\n";
    case AMBIGUOUS_LONG_OPTION:
        // Ends without a newline because the candidates follow on the same line; compare it as a
        // prefix.
        return prog + ": option '--" + option + "' is ambiguous; possibilities:";
    }
    return "";
}

std::string musl_diagnostic(getopt_complaint complaint, const std::string &prog,
                            const std::string &option)
{
    switch (complaint) {
    case UNKNOWN_OPTION:
    case UNKNOWN_LONG_OPTION:
        return prog + ": unrecognized option: " + option + "\n";
    case MISSING_ARGUMENT:
    case MISSING_LONG_ARGUMENT:
        return prog + ": option requires an argument: " + option + "\n";
    case AMBIGUOUS_LONG_OPTION:
        return prog + ": option is ambiguous: " + option + "\n";
    }
    // Reached just for a value outside the enumeration, as the switch returns for its five
    // members.
    return "";
}

} // namespace

// The initialisers follow the field order of c_library_wording; true means that getopt reorders
// arguments.
const c_library_wording glibc_wording = {"glibc", true, glibc_error_text, glibc_diagnostic};
const c_library_wording musl_wording = {"musl", false, musl_error_text, musl_diagnostic};

const c_library_wording &program_wording()
{
#ifdef SPITOOLS_TESTS_MUSL
    return musl_wording;
#else
    return glibc_wording;
#endif
}
