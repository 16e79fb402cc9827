// The command line: bootcast [options] inputfile outputfile
#pragma once

#include "run_options.h"

// Fills options from the arguments after the program name. Returns 0 when
// options holds both file names, 1 after a command error on standard error.
int parse_command_line(int argc, const char* const argv[], run_options& options);

// The usage text, on standard output.
void show_usage();
