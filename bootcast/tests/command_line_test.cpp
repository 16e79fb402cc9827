/*
 * Feeds made-up argument lists to parse_command_line and checks the status, the boot mode, the two
 * file names and the text on each output stream. Each list goes through parse, which lays it out
 * as a C argv, starts from fresh options and captures what is printed meanwhile. Accepted and
 * refused lists are two parameterized suites over that helper, and a last test pins the text of
 * show_usage. The cases share no state, so they can run in any order.
 */
#include "command_line.h"

#include "captured_output.h"
#include "image_header.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

struct parse_result {
    int status;
    run_options options;
    captured_output messages;
};

// argv holds pointers into the strings of args, so args must stay unchanged until
// parse_command_line has returned.
parse_result parse(const std::vector<std::string>& args)
{
    std::vector<const char*> argv{"bootcast"};
    for (const std::string& arg : args)
        argv.push_back(arg.c_str());
    // The closing null pointer is part of argv but not of argc: {"in", "out"} gives four entries
    // and an argc of 3.
    argv.push_back(nullptr);
    parse_result result{};
    result.options = run_options{};
    result.messages = capture_output([&] {
        result.status = parse_command_line(static_cast<int>(argv.size() - 1), argv.data(),
                                           result.options);
    });
    return result;
}

struct accepted_case {
    std::vector<std::string> args;
    int32_t mode;
    std::string input;
    std::string output;
};

// An argument of more than 20 characters is shown by its length, so the 255-character name prints
// as '255 characters' and a failure stays readable.
void print_args(const std::vector<std::string>& args, std::ostream* os)
{
    *os << "bootcast";
    for (const std::string& arg : args)
        *os << " '" << (arg.size() > 20 ? std::to_string(arg.size()) + " characters" : arg) << "'";
}

// GoogleTest finds PrintTo through the type of its argument and uses it to describe the parameter;
// without it a failure would show the raw bytes of the struct.
void PrintTo(const accepted_case& c, std::ostream* os)
{
    print_args(c.args, os);
}

class AcceptedCommandLine : public testing::TestWithParam<accepted_case> {};

TEST_P(AcceptedCommandLine, SetsModeAndNames)
{
    const accepted_case& c = GetParam();
    const parse_result r = parse(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.messages.err, "");
    EXPECT_EQ(r.options.boot_mode, c.mode);
    EXPECT_EQ(std::string(r.options.input_name), c.input);
    EXPECT_EQ(std::string(r.options.output_name), c.output);
    // Parsing settles names only: both file pointers must still be null afterwards.
    EXPECT_EQ(r.options.input_file, nullptr);
    EXPECT_EQ(r.options.output_file, nullptr);
}

// The rows with "-pz" and "-pcx" show how little of an option counts: after the p a c means CRC, a
// d means USB and anything else plain, and what follows the c is ignored. A slash starts an option
// just as a dash does, so "/pc/tmp/x" is CRC mode and not a path.
INSTANTIATE_TEST_SUITE_P(
    Cases, AcceptedCommandLine,
    testing::Values(
        accepted_case{{"in", "out"}, BOOT_MODE_USB, "in", "out"}, // no option: USB
        accepted_case{{"-p", "in", "out"}, BOOT_MODE_PLAIN, "in", "out"},
        accepted_case{{"in", "-pz", "out"}, BOOT_MODE_PLAIN, "in", "out"},
        accepted_case{{"in", "out", "/p"}, BOOT_MODE_PLAIN, "in", "out"},
        accepted_case{{"-pc", "in", "out"}, BOOT_MODE_CRC, "in", "out"},
        accepted_case{{"-pcx", "in", "out"}, BOOT_MODE_CRC, "in", "out"},
        accepted_case{{"/pd", "in", "out"}, BOOT_MODE_USB, "in", "out"},
        accepted_case{{"-pc", "in", "-p", "out"}, BOOT_MODE_PLAIN, "in", "out"}, // later wins
        accepted_case{{"-p", "in", "out", "-pd"}, BOOT_MODE_USB, "in", "out"},
        accepted_case{{"-pC", "in", "out"}, BOOT_MODE_PLAIN, "in", "out"}, // case counts
        accepted_case{{"/pc/tmp/x", "in", "out"}, BOOT_MODE_CRC, "in", "out"},
        accepted_case{{"a", "b", "c"}, BOOT_MODE_USB, "a", "c"}, // the last name is the output
        accepted_case{{"a", "", "c"}, BOOT_MODE_USB, "a", "c"},
        accepted_case{{"in", std::string(255, 'o')}, BOOT_MODE_USB, "in", std::string(255, 'o')}));

struct refused_case {
    std::vector<std::string> args;
    std::string message;
};

void PrintTo(const refused_case& c, std::ostream* os)
{
    print_args(c.args, os);
}

class RefusedCommandLine : public testing::TestWithParam<refused_case> {};

TEST_P(RefusedCommandLine, FailsWithOneMessageOnStandardError)
{
    const parse_result r = parse(GetParam().args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.messages.err, GetParam().message);
    EXPECT_EQ(r.messages.out, "");
}

const char* const NEED_NAMES = "Command error: need an input & output file names\n";

// Rebuilds the message for a name made of the letter n alone, so the rows that use it must fill
// their long name with 'n'.
std::string too_long(size_t length)
{
    return "Command error: file name of " + std::to_string(length) +
           " characters is too long (at most 255): " + std::string(length, 'n') + "\n";
}

// "-P" is refused although "-pC" passes above, because the character right after the dash has to
// be a lower-case p. The lengths 255 above and 256 here mark both sides of the name limit.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedCommandLine,
    testing::Values(
        refused_case{{}, NEED_NAMES}, refused_case{{"in"}, NEED_NAMES},
        refused_case{{"-pc", "in"}, NEED_NAMES},
        refused_case{{"", "out"}, NEED_NAMES}, // an empty first name leaves the input empty
        refused_case{{"in", "out", ""}, NEED_NAMES}, // an empty last name leaves the output empty
        refused_case{{"-P", "in", "out"}, "Command error: unknown command option: -P\n"},
        refused_case{{"-x"}, "Command error: unknown command option: -x\n"},
        refused_case{{"-", "in", "out"}, "Command error: unknown command option: -\n"},
        refused_case{{"--", "in", "out"}, "Command error: unknown command option: --\n"},
        refused_case{{"/tmp/in.bin", "out"}, "Command error: unknown command option: /tmp/in.bin\n"},
        // An unknown option ends the parse, even after both names.
        refused_case{{"in", "out", "-q", "-x"}, "Command error: unknown command option: -q\n"},
        // A name too long for its field is refused, never shortened.
        refused_case{{std::string(256, 'n'), "out"}, too_long(256)},
        refused_case{{"in", std::string(300, 'n')}, too_long(300)},
        refused_case{{"in", "out", std::string(256, 'n')}, too_long(256)}));

// The text is compared whole, tabs and line ends included. The program tests hold the same text in
// USAGE, so new wording has to go into both.
TEST(Usage, FiveTextsOnStandardOutput)
{
    const captured_output messages = capture_output(show_usage);
    EXPECT_EQ(messages.err, "");
    EXPECT_EQ(messages.out,
              "\nUsage: bootcast [options] inputfile outputfile\n"
              " -pd \t\t Creates image for USB boot mode.\n"
              " -pc \t\t Creates image with CRC check boot mode.\n"
              " -p \t\t [default] Creates image with no-CRC check boot mode.\n"
              "<inputfile> is treated as the LPC31xx image. The signed/encrypted image is written "
              "to the specified output file. It is assumed that the <inputfile> contains "
              "uninitialized header that will be overwritten with header data.\n\n");
}

} // namespace
