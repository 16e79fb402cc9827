// voltgate.ko from the Kbuild build, loaded into Debian's amd64 kernel.
// The converter's blocks are RAM in the guest that only the module writes:
// the status word stays 0, so every conversion ends by the bounded poll
// and every reading is FF FF.
#include "scenario_test.h"

#include <cstdlib>
#include <sstream>

namespace {

// One line of proc_read: "read: PATH offset=N result=N [hex...] [error=...] seconds=S".
struct read_call {
    std::string path;
    long offset = -1;
    long result = -2;
    std::string bytes; // "ff ff"
    std::string error;
    double seconds = -1;
};

read_call parse_read(const std::string &line)
{
    read_call call;
    std::istringstream words(line);
    std::string word;
    words >> word >> call.path;
    while (words >> word) {
        if (word.rfind("offset=", 0) == 0)
            call.offset = std::atol(word.c_str() + 7);
        else if (word.rfind("result=", 0) == 0)
            call.result = std::atol(word.c_str() + 7);
        else if (word.rfind("seconds=", 0) == 0)
            call.seconds = std::atof(word.c_str() + 8);
        else if (word.rfind("error=", 0) == 0)
            call.error = line.substr(line.find("error=") + 6, line.find(" seconds=") - line.find("error=") - 6);
        else if (word.size() == 2 && call.error.empty())
            call.bytes += (call.bytes.empty() ? "" : " ") + word;
    }
    return call;
}

std::vector<read_call> reads_of(const std::vector<std::string> &lines)
{
    std::vector<read_call> calls;
    for (const std::string &line : lines_starting(lines, "read: "))
        calls.push_back(parse_read(line));
    return calls;
}

// A reading that timed out, and the time one may take at most: the poll is
// bounded (a tenth of a second or so here under TCG), a read makes at most
// two.
const char *const NO_READING = "ff ff";
constexpr double READ_SECONDS_MAX = 30;

std::vector<std::string> entry_lines(const char *state)
{
    if (std::string(state) == "absent")
        return {"entry: /proc/adc0 absent", "entry: /proc/adc1 absent", "entry: /proc/adc2 absent",
                "entry: /proc/adc3 absent"};
    return {"entry: /proc/adc0 type=regular file mode=444 uid=0 gid=0 size=37",
            "entry: /proc/adc1 type=regular file mode=444 uid=0 gid=0 size=37",
            "entry: /proc/adc2 absent",
            "entry: /proc/adc3 type=regular file mode=444 uid=0 gid=0 size=37"};
}

class Voltgate : public ScenarioTest {
protected:
    Voltgate() : ScenarioTest("voltgate") {}
};

TEST_F(Voltgate, LoadsWithThreeReadOnlyEntriesAndNoneForChannel2)
{
    std::vector<std::string> load = step("insmod");
    EXPECT_EQ(lines_starting(load, "status: "), std::vector<std::string>{"status: 0"});
    EXPECT_EQ(lines_starting(load, "loaded: "), std::vector<std::string>{"loaded: yes"});
    EXPECT_EQ(lines_starting(step("entries"), "entry: "), entry_lines("present"));
}

TEST_F(Voltgate, WholeReadGivesTwoBytesThenEndOfFile)
{
    std::vector<read_call> calls = reads_of(step("whole reads"));
    ASSERT_EQ(calls.size(), 6u);
    const char *paths[] = {"/proc/adc0", "/proc/adc1", "/proc/adc3"};
    for (size_t i = 0; i < 3; ++i) {
        const read_call &first = calls[2 * i], &second = calls[2 * i + 1];
        EXPECT_EQ(first.path, paths[i]);
        EXPECT_EQ(first.result, 2) << first.path;
        EXPECT_EQ(first.bytes, NO_READING) << first.path;
        EXPECT_EQ(second.offset, 2) << second.path;
        EXPECT_EQ(second.result, 0) << second.path << ": no end of file after two bytes";
        EXPECT_LT(first.seconds, READ_SECONDS_MAX) << first.path << ": the poll is bounded";
    }
}

TEST_F(Voltgate, ByteReadsFollowTheOffsets)
{
    // One byte at offsets 0 and 1 (each a conversion of its own), end of
    // file from offset 2; the same when the bytes are read one after another.
    for (const char *title : {"byte reads at offsets", "byte after byte"}) {
        std::vector<read_call> calls = reads_of(step(title));
        ASSERT_EQ(calls.size(), 3u) << title;
        for (long i = 0; i < 3; ++i) {
            EXPECT_EQ(calls[i].offset, i) << title;
            EXPECT_EQ(calls[i].result, i < 2 ? 1 : 0) << title << ", offset " << i;
            EXPECT_EQ(calls[i].bytes, i < 2 ? "ff" : "") << title << ", offset " << i;
        }
    }
}

TEST_F(Voltgate, WriteIsRefused)
{
    std::vector<std::string> write = step("write");
    EXPECT_NE(lines_starting(write, "status: "), std::vector<std::string>{"status: 0"});
    EXPECT_NE(joined(write).find("Input/output error"), std::string::npos);
}

TEST_F(Voltgate, ReadersAtOnceEachGetAWholeReading)
{
    std::vector<read_call> calls = reads_of(step("readers at once"));
    ASSERT_EQ(calls.size(), 4u);
    for (const read_call &call : calls) {
        EXPECT_EQ(call.result, 2) << call.path;
        EXPECT_EQ(call.bytes, NO_READING) << call.path;
    }
}

TEST_F(Voltgate, ReadsRacingTheUnloadEndAndTheEntriesGo)
{
    std::vector<std::string> race = step("reads racing rmmod");
    EXPECT_EQ(lines_starting(race, "status: "), std::vector<std::string>{"status: 0"});
    // A reader gets its reading, end of file, an error from the entry being
    // gone, or finds no entry to open: never anything else, and never hangs.
    std::vector<read_call> calls = reads_of(race);
    for (const read_call &call : calls) {
        EXPECT_TRUE((call.result == 2 && call.bytes == NO_READING) || call.result == 0 ||
                    (call.result == -1 && !call.error.empty()))
            << call.path << " result " << call.result << " " << call.bytes;
    }
    // Both readers were still reading when the entries went: each one's
    // hundred reads end in errors of an entry that is gone, and once one
    // read failed, every later one fails too.
    for (const char *path : {"/proc/adc0", "/proc/adc3"}) {
        std::vector<read_call> own;
        for (const read_call &call : calls)
            if (call.path == path)
                own.push_back(call);
        ASSERT_EQ(own.size(), 100u) << path;
        size_t first_error = 0;
        while (first_error < own.size() && own[first_error].result != -1)
            ++first_error;
        EXPECT_LT(first_error, own.size()) << path << ": every read ended before rmmod";
        for (size_t i = first_error; i < own.size(); ++i)
            EXPECT_EQ(own[i].result, -1) << path << ", read " << i << " after the entry went";
    }
    std::vector<std::string> after = step("after rmmod");
    EXPECT_EQ(lines_starting(after, "entry: "), entry_lines("absent"));
    EXPECT_EQ(lines_starting(after, "loaded: "), std::vector<std::string>{"loaded: no"});
}

TEST_F(Voltgate, LoadsAgainAfterUnload)
{
    std::vector<std::string> again = step("load again");
    EXPECT_EQ(lines_starting(again, "status: "), (std::vector<std::string>{"status: 0", "status: 0"}));
    std::vector<std::string> entries = lines_starting(again, "entry: ");
    std::vector<std::string> want = entry_lines("present");
    for (const std::string &line : entry_lines("absent"))
        want.push_back(line);
    EXPECT_EQ(entries, want);
}

TEST_F(Voltgate, KernelLogHasTheModuleLinesAndNoOopsBugWarningOrLockReport)
{
    int inits = 0, cleanups = 0;
    const char *alarms[] = {"Oops",       "BUG:",          "WARNING:", "cut here", "Call Trace",
                            "lockdep",    "possible circular locking", "possible recursive locking",
                            "inconsistent lock state", "INFO: task", "general protection",
                            "Kernel panic", "soft lockup", "hard LOCKUP", "detected stall"};
    for (const std::string &line : kernel_log()) {
        inits += line.find("voltgate: init") != std::string::npos;
        cleanups += line.find("voltgate: cleanup") != std::string::npos;
        for (const char *alarm : alarms)
            EXPECT_EQ(line.find(alarm), std::string::npos) << "kernel log: " << line;
    }
    EXPECT_EQ(inits, 2);
    EXPECT_EQ(cleanups, 2);
}

} // namespace
