// Command line of dogmtext: "amnhw:l:d:o:s:p:i:". The text, the pause and
// the RS pin go into the display protocol's settings (string_display,
// write_speed, pinnumber); everything else is here.
#ifndef SPITOOLS_DOGMTEXT_OPTIONS_H
#define SPITOOLS_DOGMTEXT_OPTIONS_H

extern const char *device_file; // -d, spidev node
extern const char *pin_arg;     // -i as given, checked by check_opts
extern const char *offset_arg;  // -o as given, null without -o
extern const char *shift_arg;   // -s as given, null without -s
extern const char *pause_arg;   // -p as given, null without -p
extern int cursor_offset;       // -o, read by check_opts
extern int shift_val;           // -s, read by check_opts

extern int initflag;      // -n
extern int displayflag;   // -w
extern int cursorflag;    // -o
extern int shiftflag;     // -s
extern int modeflag;      // -m
extern int curs_auto_dec; // -a
extern int hflag;         // -h

// Reads the options. With -h among them, prints the usage line and the
// help text on standard output and ends the process with status 1. Unknown
// options and missing arguments get getopt's diagnostic and are passed over.
void parse_opts(int argc, char *argv[]);

// Reads the numbers of -o, -s and -p as atoi does and refuses values that
// would reach a GPIO path unchecked, overrun the 64-byte transmit buffer,
// make an endless pause or do not fit an int: gives back 1 when the run can
// go on, 0 after one line on standard error for each refused value. On
// success cursor_offset, shift_val and write_speed hold the numbers and
// pinnumber holds the pin in plain decimal.
int check_opts();

#endif
