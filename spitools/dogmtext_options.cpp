// Command line of dogmtext: the settings and flags of a run, read with
// getopt, and the check that refuses values the run cannot carry out.
#include "dogmtext_options.h"

#include "display_protocol.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

const char *device_file = "/dev/spi0";
const char *pin_arg = "14";
const char *offset_arg = nullptr;
const char *shift_arg = nullptr;
const char *pause_arg = nullptr;
int cursor_offset = 0;
int shift_val = 0;

int initflag = 0;
int displayflag = 0;
int cursorflag = 0;
int shiftflag = 0;
int modeflag = 0;
int curs_auto_dec = 0;
int hflag = 0;

static const char help_text[] =
    "  -w            write string to display\n"
    "  -d            specify a device file\n"
    "  -o            Set cursor to position(Start line 1 = 128\n"
    "                                       Start line 2 = 192)\n"
    "                                                          \n"
    "  -n            reset the display.                        \n"
    "  -s[+/-x]      shift display [x] times(left shift = -    \n"
    "                                        right shift= +    \n"
    "                                                          \n"
    "  -a            Change auto increment of cursor           \n"
    "                to auto decrement(for this command)       \n"
    "  -p            Change the writing speed(Higher = slower) \n"
    "\t\t\t\t  default=120000;max=(2^65)-1\t\t\t\t\n"
    "  -i \t\t\t  Use GPIO Pin x instead default GPIO Pin 14\n"
    "\t\t\t\t  (For RS Pin on DOGM Display\t\t\t\t\n"
    "All operations except [-w -o -s] and [-o -s] are allowed\n";

void parse_opts(int argc, char *argv[])
{
    int c;
    while ((c = getopt(argc, argv, "amnhw:l:d:o:s:p:i:")) != -1) {
        switch (c) {
        case 'a':
            curs_auto_dec = 1;
            break;
        case 'm':
            modeflag = 1;
            break;
        case 'n':
            initflag = 1;
            break;
        case 'h':
            hflag = 1;
            break;
        case 'w':
            string_display = optarg;
            displayflag = 1;
            break;
        case 'l':
            break;
        case 'd':
            device_file = optarg;
            break;
        case 'o':
            offset_arg = optarg;
            cursorflag = 1;
            break;
        case 's':
            shift_arg = optarg;
            shiftflag = 1;
            break;
        case 'p':
            pause_arg = optarg;
            break;
        case 'i':
            pin_arg = optarg;
            break;
        default:
            // getopt has reported the option; the run goes on.
            break;
        }
    }

    if (hflag) {
        printf("Usage: %s [-wdhnso]\n", argv[0]);
        puts(help_text);
        exit(1);
    }
}

// Reads a GPIO number made of decimal digits only into pinnumber, written
// back in plain decimal (no leading zeros). Gives back 0 for anything else.
static int take_pin_number(const char *text)
{
    if (*text == '\0')
        return 0;
    long long value = 0;
    for (const char *p = text; *p != '\0'; p++) {
        if (*p < '0' || *p > '9')
            return 0;
        value = value * 10 + (*p - '0');
        if (value > INT_MAX)
            return 0;
    }
    snprintf(pinnumber, sizeof pinnumber, "%d", static_cast<int>(value));
    return 1;
}

// Reads text as atoi reads it: leading white space, an optional sign, then
// decimal digits up to the first other character; 0 without digits. The
// number is read whole, so one beyond the int range stays beyond it (atoi
// would wrap it or cut it to the range, depending on the machine, and a
// huge count or pause would pass the range checks).
static long long read_number(const char *text)
{
    return strtoll(text, nullptr, 10); // beyond long long: its limits
}

int check_opts()
{
    int ok = 1;
    if (!take_pin_number(pin_arg)) {
        fprintf(stderr, "dogmtext: -i needs a GPIO number in decimal digits, not \"%s\"\n",
                pin_arg);
        ok = 0;
    }
    const size_t text_length = strlen(string_display);
    if (text_length > TX_REAL_SIZE - 1) {
        fprintf(stderr, "dogmtext: the -w text has %zu bytes; at most %d fit\n",
                text_length, TX_REAL_SIZE - 1);
        ok = 0;
    }
    // -o keeps only its low 8 bits, but of a number that is an int.
    if (offset_arg != nullptr) {
        const long long offset = read_number(offset_arg);
        if (offset < INT_MIN || offset > INT_MAX) {
            fprintf(stderr, "dogmtext: -o %s is out of range; the position must be %d to %d\n",
                    offset_arg, INT_MIN, INT_MAX);
            ok = 0;
        } else {
            cursor_offset = static_cast<int>(offset);
        }
    }
    if (shift_arg != nullptr) {
        const long long shift = read_number(shift_arg);
        if (shift < -(TX_REAL_SIZE - 1) || shift > TX_REAL_SIZE - 1) {
            fprintf(stderr, "dogmtext: -s %s is out of range; the count must be -%d to %d\n",
                    shift_arg, TX_REAL_SIZE - 1, TX_REAL_SIZE - 1);
            ok = 0;
        } else {
            shift_val = static_cast<int>(shift);
        }
    }
    if (pause_arg != nullptr) {
        const long long pause = read_number(pause_arg);
        if (pause < 0) {
            fprintf(stderr,
                    "dogmtext: -p %s is negative; the pause is 0 or more microseconds\n",
                    pause_arg);
            ok = 0;
        } else if (pause > INT_MAX) {
            fprintf(stderr,
                    "dogmtext: -p %s is out of range; the pause is 0 to %d microseconds\n",
                    pause_arg, INT_MAX);
            ok = 0;
        } else {
            write_speed = static_cast<int32_t>(pause);
        }
    }
    return ok;
}
