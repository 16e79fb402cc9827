// boardsim: runs a board program on the PC under the stand-ins (emulated
// spidev devices, a GPIO folder in place of /sys/class/gpio, an event log),
// passes its output and exit status or signal through, and shows the DOGM
// display as the program left it.
#include "display_render.h"
#include "display_replay.h"
#include "log_reader.h"
#include "program_run.h"
#include "st7036_model.h"
#include "temp_folder.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <getopt.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef BOARDSIM_PRELOAD
// Defaults for builds that define none of these three macros.
#define BOARDSIM_PRELOAD "libspidevsim.so"
#endif
#ifndef BOARDSIM_EMULATOR
// Words separated by '|', so that a word may itself hold a blank: "qemu-arm|-L|/opt/root" becomes
// three words in main.
#define BOARDSIM_EMULATOR ""
#endif
#ifndef BOARDSIM_PROGRAM_DIRS
// Split at '|' as well; find_program tries these folders in their order here before PATH.
#define BOARDSIM_PROGRAM_DIRS ""
#endif

namespace {

// The command line as parse_options leaves it. An option given twice keeps its last value, except
// -D, which collects.
struct boardsim_options {
    // Empty here or in log makes main use a place in a temporary folder, which is removed at the
    // end.
    std::string gpio_dir; // kept when given
    std::string log;      // kept when given
    std::vector<std::string> devices;
    std::string spi_fail;
    std::string gpio_fail;
    std::string keep;
    std::string preload = BOARDSIM_PRELOAD;
    // -1 makes the replay follow whichever pin the program wrote last.
    int rs_pin = -1;
    bool quiet = false;
    bool events = false;
};

// Goes to standard output for -h, and to standard error with exit status 2 when the command line
// is wrong.
const char usage_text[] =
    "Usage: boardsim [options] [--] program [arguments...]\n"
    "Runs a board program on this machine with emulated spidev devices and a\n"
    "GPIO folder in place of /sys/class/gpio, then shows the DOGM display.\n"
    "\n"
    "  -g, --gpio-dir DIR    GPIO folder to use and keep (default: a temporary one)\n"
    "  -l, --log FILE        event log to append to and keep (default: a temporary one);\n"
    "                        the display shows the effect of the whole log\n"
    "  -D, --device PATH     spidev path to emulate; repeatable (default /dev/spi0)\n"
    "  -f, --fail LIST       spidev calls that fail: request[@N][=ERRNO],...\n"
    "                        requests: open wr_mode rd_mode wr_bits rd_bits wr_speed\n"
    "                        rd_speed message (and wr_lsb rd_lsb wr_mode32 rd_mode32\n"
    "                        write read); @N: only the N-th call; ERRNO default EIO\n"
    "  -F, --gpio-fail LIST  GPIO writes that fail, same form; requests: export\n"
    "                        unexport direction value other\n"
    "  -k, --keep LIST       values the driver keeps whatever is written:\n"
    "                        mode=N,bits=N,speed=N\n"
    "  -r, --rs-pin N        GPIO number of the display's RS line\n"
    "                        (default: the pin the program drives)\n"
    "  -p, --preload LIB     preload library of the stand-ins\n"
    "  -q, --quiet           do not show the display\n"
    "  -e, --events          print the event log after the run\n"
    "  -h, --help            this text\n";

// Each long name gives back its short letter, so the switch in parse_options handles both
// spellings. The row of zeros ends the table for getopt_long.
const struct option long_options[] = {
    {"gpio-dir", required_argument, nullptr, 'g'},
    {"log", required_argument, nullptr, 'l'},
    {"device", required_argument, nullptr, 'D'},
    {"fail", required_argument, nullptr, 'f'},
    {"gpio-fail", required_argument, nullptr, 'F'},
    {"keep", required_argument, nullptr, 'k'},
    {"rs-pin", required_argument, nullptr, 'r'},
    {"preload", required_argument, nullptr, 'p'},
    {"quiet", no_argument, nullptr, 'q'},
    {"events", no_argument, nullptr, 'e'},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

// Gives back the index of the program's name in argv; exits on bad options.
int parse_options(int argc, char *argv[], boardsim_options *options)
{
    int c;
    // '+': the first word that is no option starts the program's command.
    while ((c = getopt_long(argc, argv, "+g:l:D:f:F:k:r:p:qeh", long_options, nullptr)) != -1) {
        switch (c) {
        case 'g':
            options->gpio_dir = optarg;
            break;
        case 'l':
            options->log = optarg;
            break;
        case 'D':
            options->devices.push_back(optarg);
            break;
        case 'f':
            options->spi_fail = optarg;
            break;
        case 'F':
            options->gpio_fail = optarg;
            break;
        case 'k':
            options->keep = optarg;
            break;
        case 'r': {
            // The whole word must be a number: "12x" leaves end on the 'x' and is refused, as is
            // an empty word. A number too large for long comes back as LONG_MAX and fails the
            // range check. Negative numbers are refused too, which keeps -1 free for "not given".
            char *end = nullptr;
            long pin = strtol(optarg, &end, 10);
            if (*optarg == '\0' || *end != '\0' || pin < 0 || pin > 100000) {
                fprintf(stderr, "boardsim: -r needs a GPIO number, not \"%s\"\n", optarg);
                exit(2);
            }
            options->rs_pin = static_cast<int>(pin);
            break;
        }
        case 'p':
            options->preload = optarg;
            break;
        case 'q':
            options->quiet = true;
            break;
        case 'e':
            options->events = true;
            break;
        case 'h':
            fputs(usage_text, stdout);
            exit(0);
        default:
            fputs(usage_text, stderr);
            exit(2);
        }
    }
    // No word is left to name a program. Past this check argv[optind] exists, which main relies on
    // when it takes program_argv[0].
    if (optind >= argc) {
        fputs(usage_text, stderr);
        exit(2);
    }
    return optind;
}

// Copies the file to standard output in blocks. A file that cannot be opened, such as a log that
// was never written, prints nothing.
void print_file(const std::string &path)
{
    FILE *file = fopen(path.c_str(), "r");
    if (!file)
        return;
    char buf[4096];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, file)) > 0)
        fwrite(buf, 1, got, stdout);
    fclose(file);
}

// Ends boardsim as the program ended: with its exit status, or by the
// same signal (without a core file).
[[noreturn]] void end_like(int status)
{
    // Death by a signal skips the flushing that exit does, so text still buffered would be lost.
    fflush(stdout);
    fflush(stderr);
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        // The program may have dumped core already or been kept from it; boardsim's own death must
        // not add a second file.
        struct rlimit no_core = {0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        // An ignored or blocked signal would not end the process: the default action is restored
        // first, then the signal is unblocked, then raised.
        signal(sig, SIG_DFL);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, sig);
        sigprocmask(SIG_UNBLOCK, &set, nullptr);
        raise(sig);
        // Reached only when the signal did not end the process; the status then follows the
        // shell's custom, for example 139 for signal 11.
        _exit(128 + sig);
    }
    exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

} // namespace

int main(int argc, char *argv[])
{
    boardsim_options options;
    const int first = parse_options(argc, argv, &options);

    // Stays empty when both -g and -l are given. The remove_tree calls below then do nothing, and
    // the user's folder and log are kept.
    std::string temp;
    if (options.gpio_dir.empty() || options.log.empty()) {
        temp = make_temp_folder();
        if (temp.empty()) {
            fprintf(stderr, "boardsim: cannot make a temporary folder: %s\n", strerror(errno));
            return 2;
        }
    }
    const std::string gpio_dir = options.gpio_dir.empty() ? temp + "/gpio" : options.gpio_dir;
    const std::string log = options.log.empty() ? temp + "/events.log" : options.log;
    // A folder that exists already is fine, so one given with -g can be used again. Only the last
    // part of the path is made; its parent must exist.
    if (mkdir(gpio_dir.c_str(), 0755) != 0 && errno != EEXIST) {
        fprintf(stderr, "boardsim: cannot make %s: %s\n", gpio_dir.c_str(), strerror(errno));
        remove_tree(temp);
        return 2;
    }

    program_run run;
    run.emulator = split_words(BOARDSIM_EMULATOR, '|');
    // Makes the links that the program's preload list refers to. They must last until the program
    // has ended, so remove_preload_list comes after run_program.
    if (make_preload_list({options.preload}, &run.preload) != 0) {
        fprintf(stderr, "boardsim: %s\n", run.preload.problem.c_str());
        remove_tree(temp);
        return 2;
    }
    run.program_dirs = split_words(BOARDSIM_PROGRAM_DIRS, '|');
#ifdef BOARDSIM_SANITIZED
    run.sanitized = true;
#else
    run.sanitized = false;
#endif
    // Several devices travel in one variable, joined by colons: -D /dev/spi0 -D /dev/spi1 gives
    // "/dev/spi0:/dev/spi1".
    std::string devices;
    for (const std::string &device : options.devices)
        devices += (devices.empty() ? "" : ":") + device;
    run.environment = {
        {"BOARDSIM_GPIO_DIR", gpio_dir},
        {"BOARDSIM_LOG", log},
        {"BOARDSIM_SPIDEV", devices.empty() ? std::string("/dev/spi0") : devices},
        {"BOARDSIM_SPI_FAIL", options.spi_fail},
        {"BOARDSIM_GPIO_FAIL", options.gpio_fail},
        {"BOARDSIM_SPI_KEEP", options.keep},
    };

    // The program's name as typed and its arguments. The name stays argv[0] even when find_program
    // turns it into a longer path.
    std::vector<std::string> program_argv(argv + first, argv + argc);
    const std::string path = find_program(run, program_argv[0]);
    const int status = run_program(run, path, program_argv);
    // Saved at once, because removing the links may change errno before the message is printed.
    const int start_error = errno;
    remove_preload_list(&run.preload);
    // Negative only when the fork or the wait failed. A program that cannot be executed makes the
    // child exit with 127, which is passed on like any other status.
    if (status < 0) {
        fprintf(stderr, "boardsim: cannot run %s: %s\n", path.c_str(), strerror(start_error));
        remove_tree(temp);
        return 2;
    }

    if (!options.quiet) {
        fflush(stdout);
        // The display is worked out only now, from the log: a model in its reset state is fed each
        // logged byte in order. The log must therefore still exist here.
        st7036_state display;
        st7036_reset(&display);
        replay_log(read_log(log), options.rs_pin, &display, nullptr);
        // An empty line first: the program's output need not end with a
        // line feed (dogmtext -o prints "Cursor_offset-->N" without one).
        fputs("\n", stdout);
        fputs(render_display(display).c_str(), stdout);
    }
    if (options.events)
        print_file(log);

    // Comes after the last use of the log and before end_like, which does not return.
    remove_tree(temp);
    end_like(status);
}
