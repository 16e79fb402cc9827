#include "program_run.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool is_executable(const std::string &path)
{
    return access(path.c_str(), X_OK) == 0;
}

// The words to start: the program itself on the host; under an emulator
// the emulator, which gets the preload through its own option, never
// through its environment (the emulator is a host program).
std::vector<std::string> command_line(const program_run &run, const std::string &path,
                                      const std::vector<std::string> &argv)
{
    if (run.emulator.empty())
        return argv;
    std::vector<std::string> command = run.emulator;
    command.push_back("-E");
    command.push_back("LD_PRELOAD=" + run.preload.value);
    command.push_back("-0");
    command.push_back(argv[0]);
    command.push_back(path);
    command.insert(command.end(), argv.begin() + 1, argv.end());
    return command;
}

void prepare_child(const program_run &run)
{
    signal(SIGINT, SIG_DFL);
    signal(SIGQUIT, SIG_DFL);

    // A program that dies of a signal leaves no core file behind; under
    // the emulator the emulator itself dies of the guest's signal.
    struct rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);

    for (const auto &setting : run.environment)
        setenv(setting.first.c_str(), setting.second.c_str(), 1);

    if (run.emulator.empty()) {
        // A sanitizer runtime already in the list stays first.
        setenv("LD_PRELOAD", preload_value(run.preload, getenv("LD_PRELOAD")).c_str(), 1);
    } else {
        unsetenv("LD_PRELOAD");
    }

    if (run.sanitized) {
        const char *options = getenv("ASAN_OPTIONS");
        std::string value = options ? options : "";
        if (value.find("verify_asan_link_order") == std::string::npos) {
            if (!value.empty())
                value += ":";
            value += "verify_asan_link_order=0";
            setenv("ASAN_OPTIONS", value.c_str(), 1);
        }
    }
}

} // namespace

std::string find_program(const program_run &run, const std::string &name)
{
    if (name.find('/') != std::string::npos)
        return name;
    for (const std::string &dir : run.program_dirs) {
        if (dir.empty())
            continue;
        std::string path = dir + "/" + name;
        if (is_executable(path))
            return path;
    }
    const char *search = getenv("PATH");
    std::string list = search ? search : "/usr/bin:/bin";
    size_t pos = 0;
    while (pos <= list.size()) {
        size_t end = list.find(':', pos);
        if (end == std::string::npos)
            end = list.size();
        std::string dir = list.substr(pos, end - pos);
        std::string path = (dir.empty() ? std::string(".") : dir) + "/" + name;
        if (is_executable(path))
            return path;
        pos = end + 1;
    }
    return name;
}

int run_program(const program_run &run, const std::string &path,
                const std::vector<std::string> &argv)
{
    std::vector<std::string> command = command_line(run, path, argv);
    std::vector<char *> args;
    for (std::string &word : command)
        args.push_back(&word[0]);
    args.push_back(nullptr);

    fflush(stdout);
    fflush(stderr);
    // While the program runs, an interrupt from the terminal is its to
    // handle; boardsim then cleans up and ends as the program did.
    void (*old_int)(int) = signal(SIGINT, SIG_IGN);
    void (*old_quit)(int) = signal(SIGQUIT, SIG_IGN);
    pid_t child = fork();
    if (child < 0) {
        signal(SIGINT, old_int);
        signal(SIGQUIT, old_quit);
        return -1;
    }
    if (child == 0) {
        prepare_child(run);
        const char *file = run.emulator.empty() ? path.c_str() : args[0];
        if (run.emulator.empty())
            execv(file, args.data());
        else
            execvp(file, args.data());
        fprintf(stderr, "boardsim: cannot start %s: %s\n", file, strerror(errno));
        _exit(127);
    }
    int status = 0;
    pid_t waited;
    while ((waited = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
    }
    signal(SIGINT, old_int);
    signal(SIGQUIT, old_quit);
    return waited < 0 ? -1 : status;
}
