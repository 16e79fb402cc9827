// Runs a program built here from a test: under the emulator when
// cross-building, with extra environment variables, collecting what it
// prints.
#ifndef RSXLIB_TEST_PROGRAM_RUN_H
#define RSXLIB_TEST_PROGRAM_RUN_H

#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

struct ProgramResult {
    int status = -1;  // exit status, or -1 when the program did not exit normally
    std::string out;  // standard output
    std::string err;  // standard error
};

// The emulator's words (`emulator` holds them separated by '|'; empty on
// the host), then the program and its arguments.
std::vector<std::string> commandWords(const std::string &emulator, const std::string &program,
                                      const std::vector<std::string> &arguments);

// Starts the command with our standard streams; returns its process id.
pid_t startCommand(const std::vector<std::string> &words);

// Runs the command to its end with the variables `environment` set (on
// top of ours) and no standard input.
ProgramResult runCommand(const std::vector<std::string> &words,
                         const std::vector<std::pair<std::string, std::string>> &environment);

#endif
