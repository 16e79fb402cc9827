// The board's kernel, Linux 2.6.33, must have every system call the board
// programs make. Its ARM EABI table ends at recvmmsg (365). Each program
// goes through its paths under qemu-arm -strace, and every call it makes
// must lie within that table, or be one the C library retries with an
// older call when the kernel answers ENOSYS; each such retry is shown to
// happen by making the newer call fail with ENOSYS.
#include "arm_syscalls.h"
#include "board_run.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/syscall.h>

namespace {

const long last_call_of_2_6_33 = 365; // recvmmsg

// Calls beyond 2.6.33's table that musl makes only to fall back to an
// older call on ENOSYS. The probe makes the newer call; host_call is the
// call of this machine that qemu-arm carries it out with.
struct retried_call {
    const char *newer;
    const char *older;
    long host_call;
    const char *probe;
    const char *probe_output;
};

const retried_call retried_calls[] = {
    // A pause whose seconds do not fit in 32 bits.
    {"clock_nanosleep_time64", "nanosleep", SYS_clock_nanosleep, BOARD_SLEEP_PROBE,
     "nanosleep: EINTR\n"},
};

// Calls the stand-ins of the wired programs make for themselves: the
// descriptor of an emulated device, and the stat of a GPIO folder (musl's
// stat asks statx first). The shipped programs hold none of the functions
// that make them; the wired ones must, or these names are stale.
struct stand_in_call {
    const char *call;
    std::vector<std::string> functions;
};

const stand_in_call stand_in_calls[] = {
    {"memfd_create", {"memfd_create"}},
    {"statx", {"__fstatat_time64", "__fstatat", "fstatat", "statx"}},
};

bool is_stand_in_call(const std::string &name)
{
    for (const stand_in_call &call : stand_in_calls)
        if (name == call.call)
            return true;
    return false;
}

// The functions a program defines (nm --defined-only).
std::vector<std::string> defined_functions(const std::string &program)
{
    std::vector<std::string> names;
    for (const std::string &line : split_words(run_command({"nm", "--defined-only", program}).out, '\n')) {
        const std::vector<std::string> words = split_words(line, ' ');
        if (words.size() == 3 && (words[1] == "T" || words[1] == "t"))
            names.push_back(words[2]);
    }
    return names;
}

const std::map<std::string, long> &syscall_table()
{
    static const std::map<std::string, long> table = read_arm_syscall_table(BOARD_SYSCALL_HEADER);
    return table;
}

struct traced_run {
    board_result result;
    std::vector<traced_call> calls;
};

// Runs a board program under qemu-arm -strace. settings go into the
// program's environment (the stand-ins of the wired programs read them);
// with a folder, the GPIO stand-in works in folder/gpio.
traced_run run_traced(const std::vector<std::string> &prefix, const std::string &program,
                      const std::vector<std::string> &args, const std::string &folder,
                      const std::vector<std::string> &settings)
{
    const std::string log = folder + "/strace.log";
    std::vector<std::string> command = prefix;
    const std::vector<std::string> qemu = split_words(BOARD_EMULATOR, '|');
    command.insert(command.end(), qemu.begin(), qemu.end());
    command.insert(command.end(), {"-strace", "-D", log, "-U", "BOARDSIM_LOG"});
    for (const std::string &setting : settings)
        command.insert(command.end(), {"-E", setting});
    command.push_back(program);
    command.insert(command.end(), args.begin(), args.end());
    traced_run run;
    run.result = run_command(command);
    run.calls = read_strace_log(log, syscall_table());
    return run;
}

bool is_retried(const std::string &name)
{
    for (const retried_call &call : retried_calls)
        if (name == call.newer)
            return true;
    return false;
}

struct path_case {
    const char *what;
    const char *program;
    std::vector<std::string> args;
    std::vector<std::string> settings; // the wired programs' stand-ins; empty for a shipped program
    int exit_status;                   // -1: ends by the abort signal
};

void PrintTo(const path_case &c, std::ostream *out)
{
    *out << c.what;
}

class BoardSyscalls : public testing::TestWithParam<path_case> {};

} // namespace

TEST(BoardSyscallTable, IsReadFromTheKernelHeader)
{
    const std::map<std::string, long> &table = syscall_table();
    ASSERT_FALSE(table.empty()) << BOARD_SYSCALL_HEADER;
    EXPECT_EQ(table.at("recvmmsg"), last_call_of_2_6_33);
    EXPECT_EQ(table.at("nanosleep"), 162);
    EXPECT_EQ(table.at("clock_nanosleep_time64"), 407);
}

TEST_P(BoardSyscalls, AreAllInTheBoardKernel)
{
    const path_case &c = GetParam();
    const std::string folder = make_test_folder();
    ASSERT_FALSE(folder.empty());
    std::vector<std::string> settings = c.settings;
    const bool wired = !settings.empty();
    if (wired) {
        mkdir((folder + "/gpio").c_str(), 0755);
        settings.push_back("BOARDSIM_GPIO_DIR=" + folder + "/gpio");
    }
    traced_run run = run_traced({}, c.program, c.args, folder, settings);
    remove_test_folder(folder);

    // The path was the one meant.
    if (c.exit_status < 0)
        EXPECT_TRUE(killed_by(run.result, SIGABRT)) << run.result.status << "\n" << run.result.err;
    else
        EXPECT_TRUE(exited_with(run.result, c.exit_status)) << run.result.status << "\n" << run.result.err;

    ASSERT_FALSE(run.calls.empty());
    std::string seen;
    for (const traced_call &call : run.calls) {
        seen += " " + call.name + "(" + std::to_string(call.number) + ")";
        EXPECT_GE(call.number, 0) << "a call the table does not know: " << call.name;
        if (call.number > last_call_of_2_6_33 && !(wired && is_stand_in_call(call.name))) {
            EXPECT_TRUE(is_retried(call.name))
                << call.name << " (" << call.number << ") is not in Linux 2.6.33";
        }
    }
    if (HasFailure())
        ADD_FAILURE() << "calls:" << seen;
}

INSTANTIATE_TEST_SUITE_P(
    Paths, BoardSyscalls,
    testing::Values(
        path_case{"busprobe_usage", BOARD_BUSPROBE, {"-h"}, {}, 1},
        path_case{"busprobe_bad_options", BOARD_BUSPROBE, {"--bogus", "-s"}, {}, 1},
        path_case{"busprobe_device_missing", BOARD_BUSPROBE, {"-D", "/nonexistent/spidev0.0"}, {}, -1},
        path_case{"busprobe_ioctl_fails", BOARD_BUSPROBE_WIRED, {"-l"},
                  {"BOARDSIM_SPI_FAIL=rd_bits=EINVAL"}, -1},
        path_case{"busprobe_message_fails", BOARD_BUSPROBE_WIRED, {"-l"},
                  {"BOARDSIM_SPI_FAIL=message"}, -1},
        path_case{"busprobe_full_run", BOARD_BUSPROBE_WIRED, {"-l", "-H", "-s", "100000"},
                  {"BOARDSIM_SPIDEV=/dev/spi0"}, 0},
        path_case{"dogmtext_help", BOARD_DOGMTEXT, {"-h"}, {}, 1},
        path_case{"dogmtext_bad_options", BOARD_DOGMTEXT, {"-x", "-i", "../x", "-s", "99"}, {}, 1},
        path_case{"dogmtext_device_missing", BOARD_DOGMTEXT_WIRED, {"-p", "0", "-d", "/nonexistent/spidev0.0"},
                  {"BOARDSIM_SPIDEV=/dev/spi0"}, -1},
        path_case{"dogmtext_ioctl_fails", BOARD_DOGMTEXT_WIRED, {"-p", "0", "-w", "Hi"},
                  {"BOARDSIM_SPI_FAIL=wr_speed=EINVAL"}, -1},
        path_case{"dogmtext_rs_line_fails", BOARD_DOGMTEXT_WIRED, {"-p", "0", "-n"},
                  {"BOARDSIM_GPIO_FAIL=value"}, 255},
        path_case{"dogmtext_message_fails", BOARD_DOGMTEXT_WIRED, {"-p", "0", "-w", "Hi"},
                  {"BOARDSIM_SPI_FAIL=message"}, 0},
        // Pauses between the bytes and the half second before a shift.
        path_case{"dogmtext_full_run", BOARD_DOGMTEXT_WIRED, {"-p", "1000", "-n", "-w", "Hi", "-s", "-2"},
                  {"BOARDSIM_SPIDEV=/dev/spi0"}, 0}),
    [](const testing::TestParamInfo<path_case> &info) { return std::string(info.param.what); });

TEST(BoardSyscalls, OfTheStandInsAreNotInTheShippedPrograms)
{
    const std::vector<std::string> shipped[] = {defined_functions(BOARD_BUSPROBE),
                                               defined_functions(BOARD_DOGMTEXT)};
    const std::vector<std::string> wired = defined_functions(BOARD_DOGMTEXT_WIRED);
    ASSERT_FALSE(shipped[0].empty());
    ASSERT_FALSE(shipped[1].empty());
    auto holds = [](const std::vector<std::string> &names, const std::string &name) {
        for (const std::string &n : names)
            if (n == name)
                return true;
        return false;
    };
    for (const stand_in_call &call : stand_in_calls) {
        bool in_wired = false;
        for (const std::string &function : call.functions) {
            in_wired = in_wired || holds(wired, function);
            EXPECT_FALSE(holds(shipped[0], function)) << "busprobe holds " << function;
            EXPECT_FALSE(holds(shipped[1], function)) << "dogmtext holds " << function;
        }
        EXPECT_TRUE(in_wired) << "the stand-ins make " << call.call << " through none of its functions";
    }
}

TEST(BoardSyscallRetries, FallBackToTheOlderCallOnEnosys)
{
    for (const retried_call &call : retried_calls) {
        const std::string folder = make_test_folder();
        ASSERT_FALSE(folder.empty());
        // As qemu-arm runs it here: the newer call is made and carried out.
        traced_run plain = run_traced({}, call.probe, {}, folder, {});
        // On a kernel without the newer call.
        traced_run without = run_traced({ENOSYS_EXEC, std::to_string(call.host_call)}, call.probe,
                                        {}, folder, {});
        remove_test_folder(folder);

        auto names = [](const traced_run &run) {
            std::vector<std::string> list;
            for (const traced_call &c : run.calls)
                list.push_back(c.name);
            return list;
        };
        auto position = [](const std::vector<std::string> &list, const char *name) {
            for (size_t i = 0; i < list.size(); i++)
                if (list[i] == name)
                    return static_cast<long>(i);
            return -1L;
        };
        const std::vector<std::string> plain_calls = names(plain);
        const std::vector<std::string> without_calls = names(without);

        EXPECT_TRUE(exited_with(plain.result, 0)) << call.newer << ": " << plain.result.err;
        EXPECT_EQ(plain.result.out, call.probe_output) << call.newer;
        EXPECT_GE(position(plain_calls, call.newer), 0) << call.newer;
        EXPECT_LT(position(plain_calls, call.older), 0) << call.newer;

        EXPECT_TRUE(exited_with(without.result, 0)) << call.newer << ": " << without.result.err;
        EXPECT_EQ(without.result.out, call.probe_output) << call.newer;
        const long newer_at = position(without_calls, call.newer);
        const long older_at = position(without_calls, call.older);
        EXPECT_GE(newer_at, 0) << call.newer;
        EXPECT_GT(older_at, newer_at) << call.newer << " is not followed by " << call.older;
    }
}
