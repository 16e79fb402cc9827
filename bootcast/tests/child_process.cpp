/*
 * Runs commands in forked children and turns their end into a result. The program variant only
 * puts the emulator words in front and passes the list on; the child then sets up descriptors,
 * folder, identity and limits before exec, while the parent waits and reads the temporary files.
 * The permission probe forks too, but reports through its exit status alone.
 */
#include "child_process.h"

#include "captured_output.h"
#include "test_programs.h"

#include <cstdio>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

program_result run_program(const char* program, const std::vector<std::string>& args,
                           const std::string& working_dir, const child_settings& settings)
{
    std::vector<std::string> words;
    for (const char* const* emulator = TEST_EMULATOR; *emulator != nullptr; ++emulator)
        words.push_back(*emulator); // the emulator by its name
    words.push_back(program);
    words.insert(words.end(), args.begin(), args.end());
    return run_command(words, working_dir, settings);
}

program_result run_command(const std::vector<std::string>& words, const std::string& working_dir,
                           const child_settings& settings)
{
    std::vector<const char*> argv;
    for (const std::string& word : words)
        argv.push_back(word.c_str());
    argv.push_back(nullptr);

    FILE* out_file = std::tmpfile();
    FILE* err_file = std::tmpfile();
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child == 0) {
        const int null_in = open("/dev/null", O_RDONLY);
        dup2(null_in, STDIN_FILENO);
        if (settings.stdout_path != nullptr) {
            // Opened before chdir and the change of user, so a relative path starts from the
            // caller's folder and the caller's rights apply.
            const int out = open(settings.stdout_path, O_WRONLY);
            if (out < 0 || dup2(out, STDOUT_FILENO) < 0)
                _exit(126);
        } else {
            dup2(fileno(out_file), STDOUT_FILENO);
        }
        dup2(fileno(err_file), STDERR_FILENO);
        if (chdir(working_dir.c_str()) != 0)
            _exit(126);
        // Groups go before the user: once setuid has given up root, setgroups and setgid would be
        // refused.
        if (settings.gid != static_cast<gid_t>(-1) &&
            (setgroups(0, nullptr) != 0 || setgid(settings.gid) != 0))
            _exit(126);
        if (settings.uid != static_cast<uid_t>(-1) && setuid(settings.uid) != 0)
            _exit(126);
        if (settings.file_size_limit >= 0) {
            const rlimit limit = {static_cast<rlim_t>(settings.file_size_limit),
                                  static_cast<rlim_t>(settings.file_size_limit)};
            // An ignored signal stays ignored across exec, so this reaches the program.
            signal(SIGXFSZ, SIG_IGN);
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                _exit(126);
        }
        // Closed last, since the dup2 calls above would open 0 to 2 again.
        for (int descriptor : settings.closed_descriptors)
            close(descriptor);
        execvp(argv[0], const_cast<char* const*>(argv.data()));
        // Reached only when exec fails; 126 above marks a failed setup step.
        _exit(127);
    }
    program_result result{-1, "", ""};
    int wait_status = 0;
    // An exit with 3 gives 3; a failed fork or wait leaves -1, as a signal does.
    if (child > 0 && waitpid(child, &wait_status, 0) == child && WIFEXITED(wait_status))
        result.status = WEXITSTATUS(wait_status);
    result.out = read_all(out_file);
    result.err = read_all(err_file);
    std::fclose(out_file);
    std::fclose(err_file);
    return result;
}

bool runnable_as(const std::string& path, uid_t uid, gid_t gid)
{
    // Giving up root cannot be undone, so a child does it and the caller keeps its identity.
    const pid_t child = fork();
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
            _exit(2);
        _exit(access(path.c_str(), X_OK) == 0 ? 0 : 1);
    }
    int wait_status = 0;
    return child > 0 && waitpid(child, &wait_status, 0) == child && WIFEXITED(wait_status) &&
           WEXITSTATUS(wait_status) == 0;
}
