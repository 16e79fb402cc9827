// dogmtext's option handling (parse_opts, then check_opts) on fuzzed
// command lines, judged by a model of its documented rules: the options of
// "amnhw:l:d:o:s:p:i:" in getopt's order, the last value winning; -h ends
// with status 1; -i digits only and within int; a -w text of at most 63
// bytes; -o within int (its low 8 bits go out later); -s from -63 to 63;
// -p from 0 to 2147483647; numbers read as atoi reads them.
//
// The input is the command line after the program name, its words
// separated by NUL bytes.

#include "argument_words.h"
#include "display_protocol.h"
#include "dogmtext_options.h"
#include "exit_diversion.h"
#include "option_model.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "dogmtext_options_fuzz: %s\n", what);
    std::abort();
}

// The compiled defaults of a run.
void reset_options()
{
    device_file = "/dev/spi0";
    pin_arg = "14";
    offset_arg = nullptr;
    shift_arg = nullptr;
    pause_arg = nullptr;
    cursor_offset = 0;
    shift_val = 0;
    initflag = displayflag = cursorflag = shiftflag = modeflag = curs_auto_dec = hflag = 0;
    string_display = "Default String";
    write_speed = 120000;
    std::strcpy(pinnumber, "14");
    optind = 0; // getopt starts afresh
}

struct expected_run {
    std::string device = "/dev/spi0", text = "Default String", pin = "14";
    std::string offset, shift, pause;
    bool offset_given = false, shift_given = false, pause_given = false;
    int init = 0, display = 0, cursor = 0, shifting = 0, mode = 0, auto_dec = 0, help = 0;
};

expected_run model_run(const argument_words &words)
{
    expected_run run;
    for (const option_event &event : model_options(words.argc, words.argv, "amnh", "wldospi", {})) {
        switch (event.letter) {
        case 'a': run.auto_dec = 1; break;
        case 'm': run.mode = 1; break;
        case 'n': run.init = 1; break;
        case 'h': run.help = 1; break;
        case 'w': run.text = event.argument; run.display = 1; break;
        case 'd': run.device = event.argument; break;
        case 'o': run.offset = event.argument; run.offset_given = true; run.cursor = 1; break;
        case 's': run.shift = event.argument; run.shift_given = true; run.shifting = 1; break;
        case 'p': run.pause = event.argument; run.pause_given = true; break;
        case 'i': run.pin = event.argument; break;
        default: break; // -l, and what getopt reports and passes over
        }
    }
    return run;
}

// The pin as written to the GPIO files, or "" when it is refused.
std::string model_pin(const std::string &text)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return "";
    const size_t first = text.find_first_not_of('0');
    const std::string digits = first == std::string::npos ? "0" : text.substr(first);
    if (digits.size() > 10 || (digits.size() == 10 && digits > "2147483647"))
        return "";
    return digits;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    unsetenv("POSIXLY_CORRECT"); // getopt permutes the words
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const argument_words words = split_arguments("dogmtext", data, size, 16);
    const expected_run run = model_run(words);
    reset_options();
    const int exit_status = run_catching_exit(parse_opts, words.argc, words.argv);
    if (run.help) {
        if (exit_status != 1)
            fail("-h must end the run with status 1");
        return 0;
    }
    if (exit_status != -1)
        fail("parse_opts ended the run without -h");
    if (initflag != run.init || displayflag != run.display || cursorflag != run.cursor ||
        shiftflag != run.shifting || modeflag != run.mode || curs_auto_dec != run.auto_dec ||
        hflag != 0)
        fail("flags");

    bool offset_fits, ignored;
    const std::string pin = model_pin(run.pin);
    const long long offset = model_number(run.offset, &offset_fits);
    const long long shift = model_number(run.shift, &ignored);
    const long long pause = model_number(run.pause, &ignored);
    const bool ok = !pin.empty() && run.text.size() <= 63 && (!run.offset_given || offset_fits) &&
                    (!run.shift_given || (shift >= -63 && shift <= 63)) &&
                    (!run.pause_given || (pause >= 0 && pause <= 2147483647));

    if (check_opts() != (ok ? 1 : 0))
        fail(ok ? "a usable command line was refused" : "a bad value was accepted");
    if (!ok)
        return 0;
    if (device_file != run.device || string_display != run.text || pinnumber != pin)
        fail("device, text or pin");
    if (cursor_offset != (run.offset_given ? offset : 0) ||
        shift_val != (run.shift_given ? shift : 0) ||
        write_speed != (run.pause_given ? pause : 120000))
        fail("-o, -s or -p value");
    return 0;
}
