// Starts a board program under the stand-ins and waits for it.
#ifndef HOSTSIM_BOARDSIM_PROGRAM_RUN_H
#define HOSTSIM_BOARDSIM_PROGRAM_RUN_H

#include "preload_list.h"

#include <string>
#include <utility>
#include <vector>

struct program_run {
    std::vector<std::string> emulator;   // empty on the host: qemu-arm ... otherwise
    preload_list preload;                // the links to the stand-ins' libraries
    std::vector<std::string> program_dirs; // where bare program names are looked for first
    std::vector<std::pair<std::string, std::string>> environment; // set for the program
    bool sanitized;                      // the programs carry AddressSanitizer
};

// The file that name stands for: as given when it holds a '/', else the
// first executable of that name in run.program_dirs and then in PATH.
std::string find_program(const program_run &run, const std::string &name);

// Runs path with argv (argv[0] as the program sees it) and gives back its
// wait status, or -1 when it could not be started.
int run_program(const program_run &run, const std::string &path,
                const std::vector<std::string> &argv);

#endif
