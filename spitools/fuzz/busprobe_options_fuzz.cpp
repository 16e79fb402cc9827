// busprobe's option handling (parse_opts) on fuzzed command lines, judged
// by a model of its documented rules: "D:s:d:b:lHOLC3" and the ten long
// options (a unique prefix names one) in getopt_long's order; an unknown
// option, an ambiguous prefix or a missing argument ends with the usage
// text and status 1; mode bits are only added; the last device, speed,
// delay and word size win, each number keeping its low 32, 16 or 8 bits
// whatever its length.
//
// The input is the command line after the program name, its words
// separated by NUL bytes.

#include "argument_words.h"
#include "busprobe_options.h"
#include "exit_diversion.h"
#include "option_model.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "busprobe_options_fuzz: %s\n", what);
    std::abort();
}

const std::vector<long_name> LONG_NAMES = {
    {"device", true, 'D'}, {"speed", true, 's'}, {"delay", true, 'd'}, {"bpw", true, 'b'},
    {"loop", false, 'l'},  {"cpha", false, 'H'}, {"cpol", false, 'O'}, {"lsb", false, 'L'},
    {"cs-high", false, 'C'}, {"3wire", false, '3'},
};

struct expected_settings {
    bool usage = false;
    std::string device = "/dev/spi0";
    unsigned mode = 0, bits = 8, speed = 500000, delay = 0;
};

expected_settings model_run(const argument_words &words)
{
    expected_settings run;
    const std::vector<option_event> events =
        model_options(words.argc, words.argv, "lHOLC3", "Dsdb", LONG_NAMES);
    for (const option_event &event : events) {
        switch (event.letter) {
        case 'D': run.device = event.argument; break;
        case 's': run.speed = model_low_bits(event.argument); break;
        case 'd': run.delay = model_low_bits(event.argument) % 65536; break;
        case 'b': run.bits = model_low_bits(event.argument) % 256; break;
        case 'l': run.mode |= 0x20; break;
        case 'H': run.mode |= 0x01; break;
        case 'O': run.mode |= 0x02; break;
        case 'L': run.mode |= 0x08; break;
        case 'C': run.mode |= 0x04; break;
        case '3': run.mode |= 0x10; break;
        default: run.usage = true; return run; // the first error ends the run
        }
    }
    return run;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    unsetenv("POSIXLY_CORRECT"); // getopt_long permutes the words
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const argument_words words = split_arguments("busprobe", data, size, 16);
    const expected_settings run = model_run(words);
    settings = {"/dev/spi0", 0, 8, 500000, 0};
    optind = 0; // getopt_long starts afresh
    const int exit_status = run_catching_exit(parse_opts, words.argc, words.argv);
    if (run.usage) {
        if (exit_status != 1)
            fail("a bad option must end the run with the usage and status 1");
        return 0;
    }
    if (exit_status != -1)
        fail("parse_opts ended a run whose options are all good");
    if (settings.device != run.device || settings.mode != run.mode || settings.bits != run.bits ||
        settings.speed != run.speed || settings.delay != run.delay)
        fail("settings");
    return 0;
}
