// Command line of dogmtext: "amnhw:l:d:o:s:p:i:". The text, the pause and
// the RS pin go into the display protocol's settings (string_display,
// write_speed, pinnumber); everything else is here.
#ifndef SPITOOLS_DOGMTEXT_OPTIONS_H
#define SPITOOLS_DOGMTEXT_OPTIONS_H

extern const char *device_file; // -d, spidev node
extern const char *pin_arg;     // -i as given, checked by check_opts
extern int cursor_offset;       // -o
extern int shift_val;           // -s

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

// Refuses values that would reach a GPIO path unchecked, overrun the
// 64-byte transmit buffer or make an endless pause: gives back 1 when the
// run can go on, 0 after one line on standard error for each refused value.
// On success pinnumber holds the pin in plain decimal.
int check_opts();

#endif
