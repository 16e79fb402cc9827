/*
 * Runs a program under boardsim as a child process and turns what happened into values a test can
 * compare. run_board builds the command line, run_command starts it and gathers both output
 * streams and the wait status, and the event log is read from the run's folder afterwards. The
 * later helpers work on that log, as bytes or text sent to the display, events of one kind or GPIO
 * writes. The last two interpret the wait status.
 */
#include "board_run.h"

#include "st7036_model.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Returning 0 even when remove fails keeps nftw walking, so one stubborn entry doesn't stop the
// rest from being deleted.
int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
    remove(path);
    return 0;
}

// Reads both pipes to their end.
void collect(int out_fd, int err_fd, std::string *out, std::string *err)
{
    // Both pipes are watched together because a child blocked on a full pipe would never finish,
    // if the parent were waiting for the end of the other one.
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    int open_count = 2;
    char buf[4096];
    while (open_count > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; i++) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            ssize_t got = read(fds[i].fd, buf, sizeof buf);
            if (got > 0) {
                (i == 0 ? out : err)->append(buf, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                // End of file or a real read error retires the pipe. poll ignores a negative
                // descriptor, so the other pipe can go on alone.
                close(fds[i].fd);
                fds[i].fd = -1;
                open_count--;
            }
        }
    }
}

// Under qemu-user the emulator adds its own line when the program, or
// boardsim passing the program's end on, dies of a signal. It is the
// emulator's, not the program's, and is left out (boardsim may run on
// this machine and the program under the emulator, so this is done for
// every run).
std::string without_emulator_lines(const std::string &err)
{
    const std::string marker = "qemu: uncaught target signal ";
    std::string kept;
    size_t pos = 0;
    while (pos < err.size()) {
        size_t end = err.find('\n', pos);
        // A last line without a newline runs to the end of the text, and a kept line retains its
        // newline.
        end = end == std::string::npos ? err.size() : end + 1;
        if (err.compare(pos, marker.size(), marker) != 0)
            kept += err.substr(pos, end - pos);
        pos = end;
    }
    return kept;
}

} // namespace

// Returns an empty string when the folder can't be created; remove_test_folder ignores an empty
// path.
std::string make_test_folder()
{
    const char *base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/spitools-test.XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    return mkdtemp(name.data()) ? std::string(name.data()) : std::string();
}

void remove_test_folder(const std::string &path)
{
    if (!path.empty())
        nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

board_result run_command(const std::vector<std::string> &command)
{
    board_result result;
    // execvp takes pointers to writable characters, so argv points into this copy, which must not
    // change size or content before the exec.
    std::vector<std::string> words = command;
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);

    int out_pipe[2];
    int err_pipe[2];
    // Close-on-exec keeps the original pipe ends out of the started program; the dup2 copies on 1
    // and 2 don't inherit the flag and stay open.
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)
        return result;
    pid_t child = fork();
    if (child == 0) {
        // An emulator that dies of its program's signal leaves no core
        // file behind.
        struct rlimit no_core = {0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        execvp(argv[0], argv.data());
        // The shell's usual status for a command that can't be run; _exit avoids flushing stdio
        // buffers copied from the parent.
        _exit(127);
    }
    // The parent must drop its own write ends, or collect would never see the end of either pipe.
    close(out_pipe[1]);
    close(err_pipe[1]);
    collect(out_pipe[0], err_pipe[0], &result.out, &result.err);
    while (waitpid(child, &result.status, 0) < 0 && errno == EINTR) {
    }
    result.err = without_emulator_lines(result.err);
    return result;
}

// With no folder given, the run gets a temporary one that is removed at the end; a folder from the
// caller is left in place with its contents.
board_result run_board(const board_run &run)
{
    const bool own_folder = run.folder.empty();
    const std::string folder = own_folder ? make_test_folder() : run.folder;
    const std::string log = folder + "/events.log";

    std::vector<std::string> command = split_words(VELMORA_EMULATOR, '|');
    command.push_back(BOARDSIM_PATH);
    command.push_back("-g");
    command.push_back(folder + "/gpio");
    command.push_back("-l");
    command.push_back(log);
    if (!run.show_display)
        command.push_back("-q");
    command.insert(command.end(), run.options.begin(), run.options.end());
    command.push_back("--");
    command.push_back(run.program);
    command.insert(command.end(), run.args.begin(), run.args.end());

    board_result result = run_command(command);
    // The log lies inside the folder, so it has to be read before the folder is removed.
    result.log = read_log(log);
    if (own_folder)
        remove_test_folder(folder);
    return result;
}

std::vector<wire_byte> wire_bytes(const std::vector<log_entry> &log)
{
    // The replay starts from a freshly reset display, so the result depends on the log alone.
    st7036_state display;
    st7036_reset(&display);
    std::vector<wire_byte> bytes;
    replay_log(log, -1, &display, &bytes);
    return bytes;
}

std::string wire_text(const std::vector<log_entry> &log)
{
    std::string text;
    for (const wire_byte &b : wire_bytes(log)) {
        // Each byte becomes c or d, for rs clear or set, and two hex digits, so 0x38 with rs clear
        // followed by 0x41 with rs set reads "c38 d41".
        char piece[8];
        snprintf(piece, sizeof piece, "%s%c%02X", text.empty() ? "" : " ", b.rs ? 'd' : 'c',
                 b.byte);
        text += piece;
    }
    return text;
}

std::vector<log_entry> events(const std::vector<log_entry> &log, const std::string &event)
{
    std::vector<log_entry> found;
    for (const log_entry &entry : log)
        if (entry.event == event)
            found.push_back(entry);
    return found;
}

std::vector<std::string> gpio_writes(const std::vector<log_entry> &log)
{
    std::vector<std::string> writes;
    for (const log_entry &entry : events(log, "gpio-write")) {
        const std::string *file = log_field(entry, "file");
        const std::string *data = log_field(entry, "data");
        const std::string *res = log_field(entry, "result");
        // Each write reads file=data=result, with a question mark for a field the entry lacks.
        writes.push_back((file ? *file : "?") + "=" + (data ? unescape(*data) : "?") + "=" +
                         (res ? *res : "?"));
    }
    return writes;
}

// Googletest names allow only letters, digits and underscores here. The leading index keeps names
// distinct when arguments are cut to 16 characters or differ only in replaced ones: index 3 with
// "-t" and "a b" gives 3__t_a_b.
std::string case_name(size_t index, const std::vector<std::string> &args)
{
    std::string name = std::to_string(index);
    for (const std::string &arg : args) {
        name += "_";
        for (char c : arg.substr(0, 16))
            name += ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
                        ? c
                        : '_';
    }
    return name;
}

bool exited_with(const board_result &result, int code)
{
    // The exit code means something only after a normal exit, so a run ended by a signal matches
    // no code.
    return WIFEXITED(result.status) && WEXITSTATUS(result.status) == code;
}

bool killed_by(const board_result &result, int sig)
{
    return WIFSIGNALED(result.status) && WTERMSIG(result.status) == sig;
}
