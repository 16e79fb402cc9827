// For the option fuzz targets: the programs' option code ends the process
// with exit() (usage text, status 1). Linked with -Wl,--wrap=exit, such a
// call inside run_catching_exit comes back to its caller instead, so one
// process can try input after input.
#ifndef SPITOOLS_FUZZ_EXIT_DIVERSION_H
#define SPITOOLS_FUZZ_EXIT_DIVERSION_H

// Calls parse_opts(argc, argv). Gives back -1 when it returned, or the
// status it passed to exit(). Outside this call exit() ends the process as
// usual.
int run_catching_exit(void (*parse_opts)(int argc, char *argv[]), int argc, char *argv[]);

#endif
