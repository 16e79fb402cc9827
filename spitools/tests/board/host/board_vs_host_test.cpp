// The board programs under qemu-arm (ARM926, the board's kernel release)
// against the host build of the same sources: standard output, standard
// error and the way the run ends must be the same byte for byte, but for
// the texts the two C libraries word each in their own way
// (c_library_wording.h): the board's musl there, the host's glibc here.
#include "board_run.h"
#include "c_library_wording.h"
#include "preload_list.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

// A text the two C libraries word differently in this run.
struct difference {
    enum { NONE, DIAGNOSTIC, ERROR } kind;
    getopt_complaint complaint;
    const char *option;
    int error;
};

const difference none = {difference::NONE, UNKNOWN_OPTION, "", 0};

difference diagnostic(getopt_complaint complaint, const char *option)
{
    return {difference::DIAGNOSTIC, complaint, option, 0};
}

difference error(int error)
{
    return {difference::ERROR, UNKNOWN_OPTION, "", error};
}

struct comparison_case {
    const char *what;
    const char *program; // "busprobe" or "dogmtext"
    std::vector<std::string> args;
    std::vector<difference> differences;
    bool stand_ins; // run with the GPIO stand-in: the board's wired program, the host's under the preload
};

std::string replaced(std::string text, const std::string &from, const std::string &to)
{
    if (from.empty())
        return text;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// What a run shows, with the program's path given as its name.
board_result shown(board_result r, const std::string &path, const std::string &name)
{
    r.out = replaced(r.out, path, name);
    r.err = replaced(r.err, path, name);
    return r;
}

void PrintTo(const comparison_case &c, std::ostream *out)
{
    *out << c.what;
}

class BoardAgainstHost : public testing::TestWithParam<comparison_case> {};

} // namespace

TEST_P(BoardAgainstHost, PrintAndEndAlike)
{
    const comparison_case &c = GetParam();
    const bool busprobe = std::string(c.program) == "busprobe";
    const std::string board_program =
        c.stand_ins ? (busprobe ? BOARD_BUSPROBE_WIRED : BOARD_DOGMTEXT_WIRED)
                    : (busprobe ? BOARD_BUSPROBE : BOARD_DOGMTEXT);
    const std::string host_program = busprobe ? HOST_BUSPROBE : HOST_DOGMTEXT;

    const std::string folder = make_test_folder();
    ASSERT_FALSE(folder.empty());
    mkdir((folder + "/board").c_str(), 0755);
    mkdir((folder + "/host").c_str(), 0755);

    std::vector<std::string> board_command = split_words(BOARD_EMULATOR, '|');
    std::vector<std::string> host_command;
    preload_list preload;
    if (c.stand_ins) {
        if (make_preload_list({HOST_PRELOAD}, &preload) != 0) {
            remove_test_folder(folder);
            FAIL() << preload.problem;
        }
        board_command.insert(board_command.end(), {"-E", "BOARDSIM_GPIO_DIR=" + folder + "/board"});
        host_command = {"env", "LD_PRELOAD=" + preload.value, "BOARDSIM_GPIO_DIR=" + folder + "/host"};
    }
    board_command.push_back(board_program);
    board_command.insert(board_command.end(), c.args.begin(), c.args.end());
    host_command.push_back(host_program);
    host_command.insert(host_command.end(), c.args.begin(), c.args.end());

    const board_result board = shown(run_command(board_command), board_program, c.program);
    const board_result host = shown(run_command(host_command), host_program, c.program);
    remove_preload_list(&preload);
    remove_test_folder(folder);

    // The host's output in the board's wording.
    std::string expected_err = host.err;
    for (const difference &d : c.differences) {
        std::string glibc_text, musl_text;
        if (d.kind == difference::DIAGNOSTIC) {
            glibc_text = glibc_wording.diagnostic(d.complaint, c.program, d.option);
            musl_text = musl_wording.diagnostic(d.complaint, c.program, d.option);
        } else if (d.kind == difference::ERROR) {
            glibc_text = glibc_wording.error_text(d.error);
            musl_text = musl_wording.error_text(d.error);
        }
        EXPECT_NE(host.err.find(glibc_text), std::string::npos) << glibc_text << " in " << host.err;
        expected_err = replaced(expected_err, glibc_text, musl_text);
    }

    EXPECT_EQ(board.status, host.status);
    EXPECT_EQ(board.out, host.out);
    EXPECT_EQ(board.err, expected_err);
    EXPECT_FALSE(host.out.empty() && host.err.empty()) << "the run printed nothing";
}

INSTANTIATE_TEST_SUITE_P(
    Runs, BoardAgainstHost,
    testing::Values(
        comparison_case{"busprobe_usage", "busprobe", {"-h"}, {diagnostic(UNKNOWN_OPTION, "h")}, false},
        comparison_case{"busprobe_unknown_long_option", "busprobe", {"--bogus"},
                        {diagnostic(UNKNOWN_LONG_OPTION, "bogus")}, false},
        comparison_case{"busprobe_missing_argument", "busprobe", {"-l", "-s"},
                        {diagnostic(MISSING_ARGUMENT, "s")}, false},
        comparison_case{"busprobe_device_missing", "busprobe", {"-D", "/nonexistent/spidev0.0", "-l"},
                        {error(ENOENT)}, false},
        comparison_case{"dogmtext_help", "dogmtext", {"-h"}, {none}, false},
        comparison_case{"dogmtext_unknown_option_and_help", "dogmtext", {"-x", "-h", "-o"},
                        {diagnostic(UNKNOWN_OPTION, "x"), diagnostic(MISSING_ARGUMENT, "o")}, false},
        comparison_case{"dogmtext_refused_values", "dogmtext",
                        {"-i", "../x", "-w", std::string(64, 'x'), "-s", "64", "-p", "-1"}, {none}, false},
        comparison_case{"dogmtext_device_missing", "dogmtext", {"-p", "0", "-d", "/nonexistent/spidev0.0"},
                        {error(ENOENT)}, true}),
    [](const testing::TestParamInfo<comparison_case> &info) { return std::string(info.param.what); });
