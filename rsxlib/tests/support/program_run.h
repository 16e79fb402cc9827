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

// A copy of `program` that every user may run, in a folder of its own
// below /tmp that every user may enter: the build folder may lie below one
// that only its owner can enter (mode 0700, as root's home and every
// mktemp -d folder). Empty when it cannot be made. Removed with
// removeProgramCopy.
std::string copyForEveryone(const std::string &program);
void removeProgramCopy(const std::string &copy);

#endif
