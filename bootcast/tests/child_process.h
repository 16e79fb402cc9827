// Starts a built program (behind the emulator when cross-building) and
// collects its standard output, standard error and exit status.
#pragma once

#include <string>
#include <vector>

struct program_result {
    int status; // exit status as the shell sees it; -1 when killed by a signal
    std::string out;
    std::string err;
};

// file_size_limit: when not negative, the largest file the program may
// write (RLIMIT_FSIZE, with SIGXFSZ ignored so that the write fails).
// closed_descriptors: standard descriptors (0 to 2) the program starts
// without; what it would have written there is not collected.
program_result run_program(const char* program, const std::vector<std::string>& args,
                           const std::string& working_dir, long file_size_limit = -1,
                           const std::vector<int>& closed_descriptors = {});
