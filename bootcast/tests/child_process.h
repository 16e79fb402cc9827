// Starts a built program (behind the emulator when cross-building), or a
// command of this machine, and collects its standard output, standard
// error and exit status.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

struct program_result {
    int status; // exit status as the shell sees it; -1 when killed by a signal
    std::string out;
    std::string err;
};

// How the child is started, beyond its arguments and folder.
struct child_settings {
    // When not negative, the largest file the program may write
    // (RLIMIT_FSIZE, with SIGXFSZ ignored so that the write fails).
    long file_size_limit = -1;
    // Standard descriptors (0 to 2) the program starts without; what it
    // would have written there is not collected.
    std::vector<int> closed_descriptors;
    // Standard output goes to this file instead of being collected.
    const char* stdout_path = nullptr;
    // Run under this user and group (the caller must be root); -1 keeps
    // the test's own.
    uid_t uid = static_cast<uid_t>(-1);
    gid_t gid = static_cast<gid_t>(-1);
};

program_result run_program(const char* program, const std::vector<std::string>& args,
                           const std::string& working_dir, const child_settings& settings);

// Runs the command `words` as it stands (its first word looked up in PATH;
// no emulator in front, no shell between) in the same way.
program_result run_command(const std::vector<std::string>& words, const std::string& working_dir,
                           const child_settings& settings = child_settings());

inline program_result run_program(const char* program, const std::vector<std::string>& args,
                                  const std::string& working_dir, long file_size_limit = -1,
                                  const std::vector<int>& closed_descriptors = {})
{
    child_settings settings;
    settings.file_size_limit = file_size_limit;
    settings.closed_descriptors = closed_descriptors;
    return run_program(program, args, working_dir, settings);
}

// Whether a process of user `uid` and group `gid` (no other groups) can
// run the file at `path`: every folder on the way entered, the file
// executable. The caller must be root.
bool runnable_as(const std::string& path, uid_t uid, gid_t gid);
