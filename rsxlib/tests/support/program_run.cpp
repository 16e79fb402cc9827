/*
 * Runs commands as child processes by fork and exec. commandWords builds the word list that
 * startCommand and runCommand take; the first returns at once and leaves the waiting to its
 * caller, while the second waits and gathers status and output. copyForEveryone and
 * removeProgramCopy bracket a run that needs the program in an open folder.
 */
#include "program_run.h"

#include "stderr_capture.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

[[noreturn]] void execute(const std::vector<std::string> &words)
{
    // The pointers refer into `words`, which has to stay unchanged until execvp; the closing null
    // marks the end of the list.
    std::vector<char *> argv;
    for (const std::string &word : words)
        argv.push_back(const_cast<char *>(word.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Reached when execvp fails. _exit skips the exit handlers and stream buffers inherited from
    // the test process, and 127 is the shell's status for a command not found.
    _exit(127);
}

} // namespace

std::vector<std::string> commandWords(const std::string &emulator, const std::string &program,
                                      const std::vector<std::string> &arguments)
{
    std::vector<std::string> words;
    size_t start = 0;
    while (start < emulator.size()) {
        size_t bar = emulator.find('|', start);
        if (bar == std::string::npos)
            bar = emulator.size();
        // Empty pieces are dropped: "a||b" gives "a" and "b", and an empty emulator gives no
        // words.
        if (bar > start)
            words.push_back(emulator.substr(start, bar - start));
        start = bar + 1;
    }
    words.push_back(program);
    words.insert(words.end(), arguments.begin(), arguments.end());
    return words;
}

pid_t startCommand(const std::vector<std::string> &words)
{
    // Puts text already buffered here ahead of what the child writes to the same streams.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0)
        execute(words);
    return pid;
}

ProgramResult runCommand(const std::vector<std::string> &words,
                         const std::vector<std::pair<std::string, std::string>> &environment)
{
    ProgramResult result;
    // Files rather than pipes: the child can print any amount while this process sits in waitpid,
    // where a full pipe would block both.
    std::FILE *out = std::tmpfile();
    std::FILE *err = std::tmpfile();
    if (out == nullptr || err == nullptr)
        return result;
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        for (const auto &variable : environment)
            setenv(variable.first.c_str(), variable.second.c_str(), 1);
        int none = open("/dev/null", O_RDONLY);
        dup2(none, STDIN_FILENO);
        dup2(fileno(out), STDOUT_FILENO);
        dup2(fileno(err), STDERR_FILENO);
        execute(words);
    }
    int status = 0;
    // A child ended by a signal leaves status at -1; a failed exec shows up as 127.
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    result.out = takeText(out);
    result.err = takeText(err);
    return result;
}

std::string copyForEveryone(const std::string &program)
{
    char folder[] = "/tmp/rsxlib-program.XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return "";
    // mkdtemp creates the folder with mode 0700, which would keep other users out.
    chmod(folder, 0755);
    const size_t slash = program.rfind('/');
    const std::string copy = std::string(folder) + "/" + program.substr(slash == std::string::npos ? 0 : slash + 1);
    std::ifstream from(program, std::ios::binary);
    std::ofstream(copy, std::ios::binary) << from.rdbuf();
    // `from` is in a failed state when the program could not be opened; the folder exists by then
    // and has to go too.
    if (chmod(copy.c_str(), 0755) != 0 || !from) {
        removeProgramCopy(copy);
        return "";
    }
    return copy;
}

void removeProgramCopy(const std::string &copy)
{
    unlink(copy.c_str());
    const size_t slash = copy.rfind('/');
    if (slash != std::string::npos)
        rmdir(copy.substr(0, slash).c_str());
}
