// dogmtext run end to end under the stand-ins: the bytes on the bus with
// their register-select levels, the texts, messages and exit statuses.
#include "board_run.h"
#include "c_library_wording.h"
#include "programs.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <utility>
#include <vector>

namespace {

// These lines follow the pin number on standard output. dogmtext has no options for these
// settings, so the text is the same for the runs below.
const std::string report_lines = "spi mode: 0\nbits per word: 8\nmax speed: 100000 Hz (100 KHz)\n";
// In this notation c marks a byte sent with the register-select line low and d one sent with it
// high, followed by the byte in hex. -n sends these nine bytes. They end in 06, and the entry mode
// is then sent again, which is why rows with -n show c06 twice.
const std::string init_bytes = "c39 c14 c55 c6D c78 c38 c0F c01 c06";

// Runs dogmtext once with args as its command line; options go to the simulated board. A test that
// needs state kept between runs fills a board_run itself and sets its folder.
board_result display(const std::vector<std::string> &args,
                     const std::vector<std::string> &options = {})
{
    board_run run;
    run.program = dogmtext_path;
    run.args = args;
    run.options = options;
    return run_board(run);
}

// Level of gpio<pin>/value after the run, from the successful writes.
std::string last_level(const board_result &r, const std::string &pin)
{
    // Stays "none" when no write of a level succeeded, which callers must tell apart from level 0.
    std::string level = "none";
    for (const std::string &w : gpio_writes(r.log)) {
        // A logged write reads "gpio14/value=1", a newline, then "=ok" or an error name. The
        // character after the prefix is therefore the level, and the last three tell whether the
        // write worked.
        const std::string prefix = "gpio" + pin + "/value=";
        if (w.compare(0, prefix.size(), prefix) == 0 && w.size() > 3 &&
            w.compare(w.size() - 3, 3, "=ok") == 0)
            level = w.substr(prefix.size(), 1);
    }
    return level;
}

// Opening a GPIO file counts as touching it, even when no write follows.
bool touched_gpio_or_spi(const board_result &r)
{
    return !events(r.log, "gpio-write").empty() || !events(r.log, "gpio-open").empty() ||
           !events(r.log, "spi-open").empty();
}

// The program's complete help text. Runs of blanks are given as counts, because many stand at the
// end of a line where a wrong number would not be noticed in the source.
std::string help_text(const std::string &prog)
{
    auto blanks = [](int n) { return std::string(static_cast<size_t>(n), ' '); };
    const std::string tabs = "\t\t\t\t";
    std::string text = "Usage: " + prog + " [-wdhnso]\n";
    text += blanks(2) + "-w            write string to display" + "\n";
    text += blanks(2) + "-d            specify a device file" + "\n";
    text += blanks(2) + "-o            Set cursor to position(Start line 1 = 128" + "\n";
    text += blanks(39) + "Start line 2 = 192)" + "\n";
    text += blanks(58) + "\n";
    text += blanks(2) + "-n            reset the display." + blanks(24) + "\n";
    text += blanks(2) + "-s[+/-x]      shift display [x] times(left shift = -" + blanks(4) + "\n";
    text += blanks(40) + "right shift= +" + blanks(4) + "\n";
    text += blanks(58) + "\n";
    text += blanks(2) + "-a            Change auto increment of cursor" + blanks(11) + "\n";
    text += blanks(16) + "to auto decrement(for this command)" + blanks(7) + "\n";
    text += blanks(2) + "-p            Change the writing speed(Higher = slower)" + blanks(1) + "\n";
    text += tabs + blanks(2) + "default=120000;max=(2^65)-1" + tabs + "\n";
    text += blanks(2) + "-i" + " " + "\t\t\t" + blanks(2) +
            "Use GPIO Pin x instead default GPIO Pin 14" + "\n";
    text += tabs + blanks(2) + "(For RS Pin on DOGM Display" + tabs + "\n";
    text += "All operations except [-w -o -s] and [-o -s] are allowed\n";
    text += "\n"; // puts ends the text with one more newline
    return text;
}

} // namespace

// One command line with the output and the bus traffic it must cause.
struct action_case {
    std::vector<std::string> args; // -p 0 comes first
    std::string out_after_report;  // standard output after "14\n" and the report lines
    // The bytes in sending order, in the c and d notation of init_bytes.
    std::string wire;
};

// Empty fixture that ties the test body to its table of rows.
class DogmtextActions : public testing::TestWithParam<action_case> {};

TEST_P(DogmtextActions, SendTheirBytesAtTheirLevels)
{
    const action_case &c = GetParam();
    // A pause of 0 keeps the many runs short; the tests further down check the timing.
    std::vector<std::string> args = {"-p", "0"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    board_result r = display(args);
    EXPECT_TRUE(exited_with(r, 0)) << r.status;
    EXPECT_EQ(r.out, "14\n" + report_lines + c.out_after_report);
    EXPECT_EQ(wire_text(r.log), c.wire);
    // Each byte is a message of its own at the tool's speed and word size.
    const std::pair<const char *, const char *> message_fields[] = {
        {"len", "1"}, {"speed_hz", "100000"}, {"bits", "8"},
        {"delay_usecs", "0"}, {"cs_change", "0"}};
    // Checks the fields of every message in the log, so a run that packed several bytes into one
    // transfer would fail on len.
    for (const log_entry &message : events(r.log, "spi-msg")) {
        for (const auto &field : message_fields) {
            const std::string *value = log_field(message, field.first);
            // Ends the test on a missing field, as the next line follows the pointer.
            ASSERT_NE(value, nullptr) << field.first;
            EXPECT_EQ(*value, field.second) << field.first;
        }
    }
    // The pin is exported and made an output at 0 before the device is
    // opened, and the line rests at 0 afterwards.
    std::vector<std::string> writes = gpio_writes(r.log);
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes[0], "export=14\n=ok");
    EXPECT_EQ(writes[1], "gpio14/direction=low\n=ok");
    // Both positions start at the log's size, which stands for "not seen yet"; the loop uses that
    // to keep the first match and ignore later ones.
    size_t direction_at = r.log.size(), open_at = r.log.size();
    for (size_t i = 0; i < r.log.size(); i++) {
        if (r.log[i].event == "gpio-write" && direction_at == r.log.size())
            direction_at = i + 1 < r.log.size() ? i + 1 : i;
        if (r.log[i].event == "spi-open" && open_at == r.log.size())
            open_at = i;
    }
    EXPECT_LT(direction_at, open_at);
    // "none" is a valid outcome: a run without text or initialisation writes no level, and the
    // line then rests at the 0 that direction=low gave it.
    const std::string level = last_level(r, "14");
    EXPECT_TRUE(level == "0" || level == "none") << level;
    ASSERT_FALSE(r.log.empty());
    EXPECT_EQ(r.log.back().event, "spi-close");
}

// Positions go out as their low byte: 192 is C0, 384 is 256 + 128 and gives 80, and -2147483520 is
// -2^31 + 128 and gives 80 too. 256 leaves a 0 byte, so nothing follows the entry mode. The
// "Cursor_offset-->" text appears for -o without -w and has no newline. A shift sends one byte per
// step, 1C to the right and 18 to the left. -a changes the entry mode from 06 to 04.
INSTANTIATE_TEST_SUITE_P(
    EachRow, DogmtextActions,
    testing::Values(
        // No action: only the entry mode.
        action_case{{}, "", "c06"},
        action_case{{"-n", "-w", "Hello"}, "", init_bytes + " c06 d48 d65 d6C d6C d6F"},
        action_case{{"-w", "Hi"}, "", "c06 d48 d69"},
        action_case{{"-o", "192", "-w", "Hi"}, "", "c06 cC0 d48 d69"},
        action_case{{"-o", "192"}, "Cursor_offset-->192", "c06 cC0"},
        action_case{{"-s", "2"}, "", "c06 c1C c1C"},
        action_case{{"-s", "-2"}, "", "c06 c18 c18"},
        action_case{{"-w", "Hi", "-s", "-3"}, "", "c06 d48 d69 c18 c18 c18"},
        action_case{{"-a", "-w", "Hi"}, "", "c04 d48 d69"},
        // -o with -s: nothing beyond the entry mode (and the initialisation).
        action_case{{"-o", "5", "-s", "2"}, "", "c06"},
        action_case{{"-w", "Hi", "-o", "5", "-s", "2"}, "", "c06"},
        action_case{{"-n", "-o", "5", "-s", "2"}, "", init_bytes + " c06"},
        action_case{{"-m", "-w", "Hi"}, "Display shift mode not implemented yet!\n", "c06"},
        action_case{{"-s", "0"}, "shift value 0 is not allowed!\n", "c06"},
        action_case{{"-s", "left"}, "shift value 0 is not allowed!\n", "c06"},
        // Only the low 8 bits of the position count; a 0 byte ends the buffer.
        action_case{{"-o", "128"}, "Cursor_offset-->128", "c06 c80"},
        action_case{{"-o", "384"}, "Cursor_offset-->384", "c06 c80"},
        action_case{{"-o", "256"}, "Cursor_offset-->256", "c06"},
        action_case{{"-o", "5"}, "Cursor_offset-->5", "c06 c05"},
        // Decimal, as atoi reads it: a leading zero does not make it octal.
        action_case{{"-o", "010"}, "Cursor_offset-->10", "c06 c0A"},
        action_case{{"-o", "2147483647"}, "Cursor_offset-->2147483647", "c06 cFF"},
        action_case{{"-o", "-2147483520"}, "Cursor_offset-->-2147483520", "c06 c80"},
        action_case{{"-w", ""}, "", "c06"},
        action_case{{"-w", "\xC4!"}, "", "c06 dC4 d21"},
        // -l takes the next word, so -n is not seen.
        action_case{{"-l", "-n"}, "", "c06"},
        // Repeated options: the last value wins.
        action_case{{"-w", "No", "-w", "Hi"}, "", "c06 d48 d69"}),
    [](const testing::TestParamInfo<action_case> &info) {
        // The index goes into the name as well as the arguments, since gtest refuses two tests of
        // one name.
        return case_name(info.index, info.param.args);
    });

// With -n the line is first written to 0 for the commands, so three level writes are expected;
// without -n the 0 from the direction write serves and two remain.
TEST(Dogmtext, TextGoesOutWithRsRaisedAndLoweredAgain)
{
    board_result r = display({"-p", "0", "-n", "-w", "Hi"});
    EXPECT_EQ(gpio_writes(r.log),
              (std::vector<std::string>{"export=14\n=ok", "gpio14/direction=low\n=ok",
                                        "gpio14/value=0\n=ok", "gpio14/value=1\n=ok",
                                        "gpio14/value=0\n=ok"}));
    // An empty text still raises and lowers the line.
    r = display({"-p", "0", "-w", ""});
    EXPECT_EQ(gpio_writes(r.log),
              (std::vector<std::string>{"export=14\n=ok", "gpio14/direction=low\n=ok",
                                        "gpio14/value=1\n=ok", "gpio14/value=0\n=ok"}));
}

// Bytes 0 to 2 are the entry mode, H and i, and byte 3 is the first shift. As -p 0 removes the
// pause between bytes, the gap measured here comes from the wait before shifting. The bound lies
// 10 ms under half a second to allow for the clock readings.
TEST(Dogmtext, WriteThenShiftWaitsHalfASecond)
{
    board_result r = display({"-p", "0", "-w", "Hi", "-s", "-3"});
    std::vector<wire_byte> bytes = wire_bytes(r.log);
    ASSERT_EQ(bytes.size(), 6u);
    EXPECT_GE(bytes[3].time - bytes[2].time, 0.49);
}

// Without -p the pause is 120000 microseconds. The lower bound of 0.119 s leaves a millisecond for
// inexact time stamps.
TEST(Dogmtext, DefaultPaceIsAboutPointTwelveSecondsPerByte)
{
    board_result r = display({"-w", "Hi"});
    std::vector<wire_byte> bytes = wire_bytes(r.log);
    ASSERT_EQ(bytes.size(), 3u);
    for (size_t i = 1; i < bytes.size(); i++) {
        const double gap = bytes[i].time - bytes[i - 1].time;
        EXPECT_GE(gap, 0.119) << i;
        // The upper bound leaves room for a loaded machine and for the
        // emulator of the board builds; a pause in the wrong unit is still
        // far beyond it.
        EXPECT_LT(gap, 2.0) << i;
    }
}

// The text has 15 characters, which with the entry mode makes 16 bytes and 15 gaps. The limit is
// 0.9 s in total, against 1.8 s at the default pace.
TEST(Dogmtext, PaceOfZeroSendsTheBytesWithoutPause)
{
    board_result r = display({"-p", "0", "-w", "Hello, display!"});
    std::vector<wire_byte> bytes = wire_bytes(r.log);
    ASSERT_EQ(bytes.size(), 16u);
    // About a millisecond a byte for the message itself. Judged over all 15
    // gaps, so that a loaded machine stalling the program now and then does
    // not count: the bound leaves room for that and the emulator, and is
    // half of what the default pace of 0.12 s a byte would take.
    EXPECT_LT(bytes.back().time - bytes.front().time, 15 * 0.06);
}

// The number given with -i must reach the printed line, the export and the path of the GPIO files
// alike, so all three are checked. The board is told to provide /dev/spi1, the node that -d names.
TEST(Dogmtext, OtherPinAndDevice)
{
    board_result r = display({"-p", "0", "-i", "7", "-d", "/dev/spi1", "-w", "A"},
                             {"-D", "/dev/spi1"});
    EXPECT_TRUE(exited_with(r, 0));
    EXPECT_EQ(r.out, "7\n" + report_lines);
    EXPECT_EQ(gpio_writes(r.log),
              (std::vector<std::string>{"export=7\n=ok", "gpio7/direction=low\n=ok",
                                        "gpio7/value=1\n=ok", "gpio7/value=0\n=ok"}));
    EXPECT_EQ(wire_text(r.log), "c06 d41");
    std::vector<log_entry> opens = events(r.log, "spi-open");
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(*log_field(opens[0], "path"), "/dev/spi1");
}

// The number is converted and written out anew, so both the printed line and the folder name show
// 10.
TEST(Dogmtext, PinNumberIsUsedInPlainDecimal)
{
    // The kernel would read "010" as octal 8: the tool writes 10.
    board_result r = display({"-p", "0", "-i", "010"});
    EXPECT_TRUE(exited_with(r, 0));
    EXPECT_EQ(r.out, "10\n" + report_lines);
    std::vector<std::string> writes = gpio_writes(r.log);
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes[0], "export=10\n=ok");
    EXPECT_EQ(writes[1], "gpio10/direction=low\n=ok");
}

// Help wins wherever -h stands: the second command line asks for a reset, a text and another pin
// first, and none of it may have begun when -h is read.
TEST(Dogmtext, HelpTextAndStatus)
{
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"-h"},
          std::vector<std::string>{"-n", "-w", "Hi", "-i", "7", "-h", "-o", "3"}}) {
        board_result r = display(args);
        EXPECT_TRUE(exited_with(r, 1));
        EXPECT_EQ(r.out, help_text(dogmtext_path));
        EXPECT_EQ(r.err, "");
        // Reading the options must therefore have no effect on the hardware.
        EXPECT_FALSE(touched_gpio_or_spi(r));
    }
}

// A bad option does not end the run, unlike in busprobe: what was understood is still carried out.
// In the second run -o lacks its value and is dropped, so no cursor byte is sent.
TEST(Dogmtext, UnknownOptionIsReportedAndTheRunGoesOn)
{
    board_result r = display({"-p", "0", "-x", "-w", "Hi"});
    EXPECT_TRUE(exited_with(r, 0));
    // The whole text is compared here, since the lines for short options are complete with both
    // libraries.
    EXPECT_EQ(r.err, program_wording().diagnostic(UNKNOWN_OPTION, dogmtext_path, "x"));
    EXPECT_EQ(wire_text(r.log), "c06 d48 d69");

    r = display({"-p", "0", "-w", "Hi", "-o"});
    EXPECT_TRUE(exited_with(r, 0));
    EXPECT_EQ(r.err, program_wording().diagnostic(MISSING_ARGUMENT, dogmtext_path, "o"));
    EXPECT_EQ(wire_text(r.log), "c06 d48 d69");
}

TEST(Dogmtext, WordsThatAreNotOptionsAreNeverLookedAt)
{
    // glibc's getopt goes on looking for options after such a word; musl's
    // stops at it, so on the board -w comes too late to be read.
    board_result r = display({"-p", "0", "extra", "-w", "Hi"});
    // The stray word itself is no error with either library: the status is 0 and nothing is
    // printed about it.
    EXPECT_TRUE(exited_with(r, 0));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(wire_text(r.log), program_wording().getopt_reorders_arguments ? "c06 d48 d69" : "c06");
}

// With -n the level has to be written before the first byte. Either the write itself fails, or the
// refused export leaves no pin to write to; both end the run with nothing sent.
TEST(Dogmtext, RsLineThatCannotBeDrivenEndsWith255)
{
    for (const char *rule : {"value", "export=EINVAL"}) {
        board_result r = display({"-p", "0", "-n", "-w", "Hi"}, {"-F", rule});
        EXPECT_TRUE(exited_with(r, 255)) << rule;
        EXPECT_EQ(r.out, "14\n" + report_lines + "export GPIO_PIN=gpio[x] may help\n") << rule;
        EXPECT_TRUE(events(r.log, "spi-msg").empty()) << rule;
    }
}

// The counterpart of the test above: without -n a refused export does not end the run, and the
// entry mode and both letters still go out.
TEST(Dogmtext, FailedExportOrDirectionIsPassedOver)
{
    for (const char *rule : {"export=EINVAL", "direction=EIO"}) {
        board_result r = display({"-p", "0", "-w", "Hi"}, {"-F", rule});
        EXPECT_TRUE(exited_with(r, 0)) << rule;
        EXPECT_EQ(r.out, "14\n" + report_lines) << rule;
        EXPECT_EQ(events(r.log, "spi-msg").size(), 3u) << rule;
    }
}

// Sharing a folder lets the second run find the pin still exported by the first. The refusal of
// the second export must not stop it, as its bytes show.
TEST(Dogmtext, SecondRunFindsThePinExported)
{
    const std::string folder = make_test_folder();
    board_run run;
    run.program = dogmtext_path;
    run.args = {"-p", "0", "-n"};
    run.folder = folder;
    board_result first = run_board(run);
    // The same board_run is used again with new arguments, so the folder stays set.
    run.args = {"-p", "0", "-n", "-w", "Hi"};
    board_result second = run_board(run);
    // Both results already hold their output and log, so the folder can go before the checks.
    remove_test_folder(folder);

    EXPECT_TRUE(exited_with(first, 0));
    EXPECT_TRUE(exited_with(second, 0));
    // The log holds both runs; the second export is refused as busy.
    std::vector<std::string> writes = gpio_writes(second.log);
    std::vector<std::string> exports;
    for (const std::string &w : writes)
        if (w.compare(0, 7, "export=") == 0)
            exports.push_back(w);
    EXPECT_EQ(exports, (std::vector<std::string>{"export=14\n=ok", "export=14\n=EBUSY"}));
    // Nine initialisation bytes and the entry mode for the first run, then the same again and the
    // text for the second.
    EXPECT_EQ(wire_text(second.log),
              init_bytes + " c06 " + init_bytes + " c06 d48 d69");
}

// A message is printed per operation, and the last byte of the operation decides. The entry mode
// is one operation and the text another: if all messages fail there are two lines, if the first or
// third fails there is one, and if just H fails the i after it succeeds and nothing is printed.
TEST(Dogmtext, FailedMessagesAreReportedOncePerOperation)
{
    // A rule ending in @N makes the Nth message fail alone; without it all of them fail.
    struct failure_case {
        const char *rule;
        std::string out_after_report;
    };
    // -w Hi sends three messages: 06 (entry mode), then H and i.
    const failure_case cases[] = {
        {"message", "can't send spi message\ncan't send spi message\n"},
        {"message@1", "can't send spi message\n"},
        {"message@2", ""}, // an earlier byte alone
        {"message@3", "can't send spi message\n"},
    };
    for (const failure_case &c : cases) {
        board_result r = display({"-p", "0", "-w", "Hi"}, {"-f", c.rule});
        EXPECT_TRUE(exited_with(r, 0)) << c.rule;
        EXPECT_EQ(r.out, "14\n" + report_lines + c.out_after_report) << c.rule;
        // A failed byte is not repeated.
        EXPECT_EQ(events(r.log, "spi-msg").size(), 3u) << c.rule;
    }
}

// A board that cannot be opened or set up ends the run through abort, whereas the failed bytes of
// the previous test leave the status at 0.
TEST(Dogmtext, SettingsFailuresAbort)
{
    board_result r = display({"-p", "0", "-w", "Hi"}, {"-f", "open=ENODEV"});
    EXPECT_TRUE(killed_by(r, SIGABRT));
    EXPECT_EQ(r.err, "can't open device: " + program_wording().error_text(ENODEV) + "\n");
    // The pin number is printed before the device is opened; the settings lines are not reached.
    EXPECT_EQ(r.out, "14\n");

    r = display({"-p", "0", "-w", "Hi"}, {"-f", "wr_speed=EINVAL"});
    EXPECT_TRUE(killed_by(r, SIGABRT));
    EXPECT_EQ(r.err, "can't set max speed hz: " + program_wording().error_text(EINVAL) + "\n");
    EXPECT_TRUE(events(r.log, "spi-msg").empty());
}

// A command line that must be turned down, with the complete text expected on standard error.
struct refused_case {
    std::vector<std::string> args;
    const char *message;
};

class DogmtextRefuses : public testing::TestWithParam<refused_case> {};

// All values are checked before anything happens, so not even the pin number is printed. -p 0 is
// not added, because no byte is sent that could be paused and some rows test -p themselves.
TEST_P(DogmtextRefuses, BeforeAnyGpioWriteOrByte)
{
    const refused_case &c = GetParam();
    board_result r = display(c.args);
    EXPECT_TRUE(exited_with(r, 1)) << r.status;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.message);
    EXPECT_FALSE(touched_gpio_or_spi(r));
}

// The large numbers are picked so that cutting them to 32 bits would give an acceptable value:
// 4294967297 would become a shift of 1, 4294967296 a pause of 0, -4294967295 a pause of 1 and
// 4294967424 the position 128. -2147483648 is a count whose sign cannot be changed within an int.
// For -i a blank, a sign or an empty text is refused, and so is 99999999999, although it consists
// of digits.
INSTANTIATE_TEST_SUITE_P(
    BadValues, DogmtextRefuses,
    testing::Values(
        refused_case{{"-i", "../x"},
                     "dogmtext: -i needs a GPIO number in decimal digits, not \"../x\"\n"},
        refused_case{{"-i", "7a"},
                     "dogmtext: -i needs a GPIO number in decimal digits, not \"7a\"\n"},
        refused_case{{"-i", "-7"},
                     "dogmtext: -i needs a GPIO number in decimal digits, not \"-7\"\n"},
        refused_case{{"-i", " 7"},
                     "dogmtext: -i needs a GPIO number in decimal digits, not \" 7\"\n"},
        refused_case{{"-i", ""}, "dogmtext: -i needs a GPIO number in decimal digits, not \"\"\n"},
        refused_case{{"-i", "99999999999"},
                     "dogmtext: -i needs a GPIO number in decimal digits, not \"99999999999\"\n"},
        refused_case{{"-w", std::string(64, 'x')},
                     "dogmtext: the -w text has 64 bytes; at most 63 fit\n"},
        refused_case{{"-s", "64"}, "dogmtext: -s 64 is out of range; the count must be -63 to 63\n"},
        refused_case{{"-s", "-64"},
                     "dogmtext: -s -64 is out of range; the count must be -63 to 63\n"},
        refused_case{{"-s", "-2147483648"},
                     "dogmtext: -s -2147483648 is out of range; the count must be -63 to 63\n"},
        refused_case{{"-p", "-1"},
                     "dogmtext: -p -1 is negative; the pause is 0 or more microseconds\n"},
        // Numbers beyond the int range are refused, not wrapped into it.
        refused_case{{"-s", "4294967297"},
                     "dogmtext: -s 4294967297 is out of range; the count must be -63 to 63\n"},
        refused_case{{"-s", "-99999999999999999999"},
                     "dogmtext: -s -99999999999999999999 is out of range; the count must be -63 "
                     "to 63\n"},
        refused_case{{"-p", "4294967296"},
                     "dogmtext: -p 4294967296 is out of range; the pause is 0 to 2147483647 "
                     "microseconds\n"},
        refused_case{{"-p", "9999999999"},
                     "dogmtext: -p 9999999999 is out of range; the pause is 0 to 2147483647 "
                     "microseconds\n"},
        refused_case{{"-p", "-4294967295"},
                     "dogmtext: -p -4294967295 is negative; the pause is 0 or more "
                     "microseconds\n"},
        refused_case{{"-o", "4294967424"},
                     "dogmtext: -o 4294967424 is out of range; the position must be -2147483648 "
                     "to 2147483647\n"},
        refused_case{{"-o", "-2147483649"},
                     "dogmtext: -o -2147483649 is out of range; the position must be -2147483648 "
                     "to 2147483647\n"},
        // Only the value that is wrong is refused: the largest pause is taken.
        refused_case{{"-i", "x", "-p", "2147483647"},
                     "dogmtext: -i needs a GPIO number in decimal digits, not \"x\"\n"},
        // Every refusal is reported.
        refused_case{{"-i", "x", "-p", "-5"},
                     "dogmtext: -i needs a GPIO number in decimal digits, not \"x\"\n"
                     "dogmtext: -p -5 is negative; the pause is 0 or more microseconds\n"}),
    [](const testing::TestParamInfo<refused_case> &info) {
        // The expected message is left out of the name; the index and the arguments identify the
        // row.
        return case_name(info.index, info.param.args);
    });

// Tests the accepted side of the limits whose other side, 64, is refused above. The text is 63
// times x, which is 78 in hex, after the entry mode.
TEST(Dogmtext, LongestTextAndShiftThatFit)
{
    board_result r = display({"-p", "0", "-w", std::string(63, 'x')});
    EXPECT_TRUE(exited_with(r, 0));
    std::string expected = "c06";
    for (int i = 0; i < 63; i++)
        expected += " d78";
    EXPECT_EQ(wire_text(r.log), expected);

    // Both signs are tried, since the limit applies to the number of steps and the sign picks the
    // byte: -63 sends 18 and 63 sends 1C, 63 times each.
    for (const char *count : {"-63", "63"}) {
        r = display({"-p", "0", "-s", count});
        EXPECT_TRUE(exited_with(r, 0));
        expected = "c06";
        for (int i = 0; i < 63; i++)
            expected += count[0] == '-' ? " c18" : " c1C";
        EXPECT_EQ(wire_text(r.log), expected) << count;
    }
}
