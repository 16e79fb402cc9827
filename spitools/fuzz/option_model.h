// For the option fuzz targets: how a command line reads, written from the
// documented rules of getopt and getopt_long (GNU, with argument
// permutation), apart from the C library's code.
//
// - Words are looked at in order. "--" ends the options; a word that does
//   not begin with '-', and "-" alone, is no option and is passed over.
// - "-xyz" holds short options x, y, z. One that takes an argument takes
//   the rest of the word, or else the next word, whatever it is; with
//   neither it is missing. A letter not in the option string, and ':', is
//   unknown.
// - With long options, "--name" and "--name=value" name one: an exact
//   name, or a prefix of exactly one name (of several: ambiguous). A value
//   after '=' for an option without argument is an error; a required
//   argument is the value after '=', or else the next word.
#ifndef SPITOOLS_FUZZ_OPTION_MODEL_H
#define SPITOOLS_FUZZ_OPTION_MODEL_H

#include <string>
#include <vector>

struct long_name {
    const char *name;
    bool takes_argument;
    char letter;
};

struct option_event {
    char letter;  // the option, or '?' for an error
    std::string argument;
};

// The options of argv[1..argc-1] in the order getopt gives them. short_letters
// lists the letters without argument, argument_letters those with one;
// long_names may be empty.
std::vector<option_event> model_options(int argc, char *const argv[], const char *short_letters,
                                        const char *argument_letters,
                                        const std::vector<long_name> &long_names);

// A number as atoi reads it: white space, a sign, digits up to the first
// other character. *fits_int tells whether it lies in the int range; the
// result is cut to +-2^40 beyond it.
long long model_number(const std::string &text, bool *fits_int);

// The same number's low 32 bits, a negative number wrapped, however many
// digits it has.
unsigned model_low_bits(const std::string &text);

#endif
