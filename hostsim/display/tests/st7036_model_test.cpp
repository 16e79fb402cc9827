// The controller model fed with command and data bytes directly.
#include "display_render.h"
#include "display_replay.h"
#include "log_reader.h"
#include "st7036_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The module's initialisation: 8-bit, 2 lines, bias 1/5, contrast 24,
// follower on, display on with blinking cursor, clear, increment.
const std::vector<uint8_t> init_bytes = {0x39, 0x14, 0x55, 0x6D, 0x78, 0x38, 0x0F, 0x01, 0x06};

// Commands are bytes; text is written as data.
struct step {
    // Within a step run() sends the commands before the text, so a command that must follow text
    // needs a step of its own.
    std::vector<uint8_t> commands;
    std::string text;
};

// Each call builds a fresh state and sends init_bytes first, so cases do not depend on each other
// and start in table 0 with address 0 and entry mode increment.
st7036_state run(const std::vector<step> &steps)
{
    st7036_state s;
    st7036_reset(&s);
    // 0x39 selects table 1 for the four bytes after it and 0x38 goes back to table 0; without that
    // return, later cursor and shift commands would be read as table 1 instructions.
    for (uint8_t b : init_bytes)
        st7036_command(&s, b);
    for (const step &st : steps) {
        for (uint8_t b : st.commands)
            st7036_command(&s, b);
        // Plain char may be signed; the cast passes "\xC4" on as the byte 0xC4.
        for (char c : st.text)
            st7036_data(&s, static_cast<uint8_t>(c));
    }
    return s;
}

} // namespace

TEST(St7036Model, InitialisationSetsEveryField)
{
    st7036_state s = run({});
    EXPECT_TRUE(s.eight_bit);
    EXPECT_TRUE(s.two_lines);
    EXPECT_FALSE(s.double_height);
    EXPECT_EQ(s.table, 0);
    // Bit 3 of 0x14 is the bias bit; it is clear here and set in the 0x1C of the next test.
    EXPECT_FALSE(s.bias_quarter);
    EXPECT_FALSE(s.icon_on);
    EXPECT_TRUE(s.booster_on);
    // The contrast comes from two bytes: the low two bits of 0x55 give 16 and the low four bits of
    // 0x78 give 8, together 24.
    EXPECT_EQ(s.contrast, 24);
    EXPECT_TRUE(s.follower_on);
    // 0x6D carries the follower switch in bit 3 and the ratio 5 in its low three bits.
    EXPECT_EQ(s.amplifier_ratio, 5);
    EXPECT_TRUE(s.display_on);
    EXPECT_TRUE(s.cursor_on);
    EXPECT_TRUE(s.blink_on);
    EXPECT_TRUE(s.increment);
    EXPECT_FALSE(s.entry_shift);
    EXPECT_EQ(s.address, 0);
}

TEST(St7036Model, SameByteMeansAnotherInstructionInAnotherTable)
{
    // In table 1, 0x14 is the bias and 0x55 power/icon/contrast; in table 0
    // they move the cursor right and set a character-memory address.
    st7036_state s = run({{{0x39, 0x1C, 0x5E, 0x38}, ""}});
    EXPECT_TRUE(s.bias_quarter);
    EXPECT_TRUE(s.icon_on);
    // Only the upper two contrast bits change: 0x5E gives 0x20, and the 8 sent by the
    // initialisation stays, which makes 0x28.
    EXPECT_EQ(s.contrast, 0x28);
    // Had 0x5E been taken in table 0, it would have set a character-memory address and the counter
    // would not be 0.
    EXPECT_EQ(s.address, 0);

    s = run({{{0x14}, "A"}});
    EXPECT_EQ(render_line(s, 0), " A              ");
    s = run({{{0x55}, "A"}});
    EXPECT_EQ(s.cgram[0x15], 'A');
    EXPECT_EQ(render_line(s, 0), "                ");
}

struct screen_case {
    // Becomes the suffix of the test's name, so it must be unique and use only letters, digits and
    // underscores.
    const char *name;
    std::vector<step> steps;
    // Both lines are written out to the full 16 columns, since the comparison includes the
    // trailing spaces.
    const char *line1;
    const char *line2;
};

class St7036Screen : public testing::TestWithParam<screen_case> {};

TEST_P(St7036Screen, ShowsTheWindow)
{
    const screen_case &c = GetParam();
    st7036_state s = run(c.steps);
    EXPECT_EQ(render_line(s, 0), c.line1);
    EXPECT_EQ(render_line(s, 1), c.line2);
}

// A command of 0x80 or more sets the address in its low seven bits. In wrap_into_line2, 0xA6 gives
// 0x26: a and b fill 0x26 and 0x27, outside the window, and c and d go to 0x40 and 0x41. In
// entry_shift, a and b go to positions 16 and 17 while the shift reaches 2, so they show at
// columns 14 and 15. In no_memory, 0xA8 gives 0x28, which lies between the two lines, so nothing
// appears.
INSTANTIATE_TEST_SUITE_P(
    Cases, St7036Screen,
    testing::Values(
        screen_case{"text", {{{}, "Hello"}}, "Hello           ", "                "},
        screen_case{"line2", {{{0xC0}, "Hi"}}, "                ", "Hi              "},
        // Line 1 runs on into line 2, and line 2 back into line 1.
        screen_case{"wrap_into_line2", {{{0xA6}, "abcd"}}, "                ", "cd              "},
        screen_case{"wrap_to_line2_start", {{{0xA7}, "xy"}}, "                ", "y               "},
        screen_case{"wrap_to_line1", {{{0xE7}, "pq"}}, "q               ", "                "},
        screen_case{"decrement", {{{0x04, 0x83}, "abc"}}, " cba            ", "                "},
        screen_case{"decrement_line2_to_line1", {{{0x04, 0xC0}, "ab"}}, "                ",
                    "a               "},
        screen_case{"shift_left", {{{}, "Hello"}, {{0x18, 0x18}, ""}}, "llo             ",
                    "                "},
        // A right shift brings the end of the 40-place line into view.
        screen_case{"shift_right", {{{0xA7}, "Z"}, {{0x80}, "A"}, {{0x1C}, ""}},
                    "ZA              ", "                "},
        screen_case{"cursor_shift", {{{}, "ab"}, {{0x10}, "X"}}, "aX              ",
                    "                "},
        // With entry shift the display moves left under each character.
        screen_case{"entry_shift", {{{0x07, 0x90}, "ab"}}, "              ab",
                    "                "},
        screen_case{"clear", {{{}, "Hello"}, {{0x18, 0x01}, "Hi"}}, "Hi              ",
                    "                "},
        screen_case{"home", {{{}, "Hello"}, {{0x18, 0x02}, "J"}}, "Jello           ",
                    "                "},
        screen_case{"no_memory", {{{0xA8}, "x"}}, "                ", "                "},
        screen_case{"unprintable", {{{}, "\x01\xC4"}}, "..              ", "                "}),
    [](const testing::TestParamInfo<screen_case> &info) { return std::string(info.param.name); });

TEST(St7036Model, CursorFollowsAddressAndShift)
{
    int line = -1, column = -1;
    // 0xC0 sets address 0x40, the start of the second line, and the two characters move it on to
    // 0x42.
    st7036_state s = run({{{0xC0}, "Hi"}});
    ASSERT_TRUE(st7036_cursor(s, &line, &column));
    EXPECT_EQ(line, 1);
    EXPECT_EQ(column, 2);

    s = run({{{0x18, 0x18, 0x18}, ""}});
    EXPECT_FALSE(st7036_cursor(s, &line, &column)); // address 0 now left of the window
    // Address 15 is the last column of the unshifted window; 0x90 below is address 16, the first
    // one outside.
    s = run({{{0x8F}, ""}});
    ASSERT_TRUE(st7036_cursor(s, &line, &column));
    EXPECT_EQ(column, 15);
    s = run({{{0x90}, ""}});
    EXPECT_FALSE(st7036_cursor(s, &line, &column));
}

TEST(DisplayReplay, BytesTakeTheRsLevelOfTheirMoment)
{
    // The doubled backslash leaves a backslash and an n in the line, the escaped form that the log
    // reader has to undo.
    const char *lines[] = {
        "1.0 gpio-write file=export data=14\\n result=ok",
        "1.1 gpio-write file=gpio14/direction data=low\\n result=ok",
        "1.2 spi-msg fd=3 len=1 tx=38 rx=00 result=ok",
        "1.3 gpio-write file=gpio14/value data=1\\n result=ok",
        "1.4 spi-msg fd=3 len=2 tx=4869 rx=0000 result=ok",
        "1.5 spi-msg fd=3 len=1 tx=21 rx= result=EIO", // never reached the display
        "1.6 gpio-write file=gpio14/value data=0\\n result=EIO",
        "1.7 spi-msg fd=3 len=1 tx=3F rx=00 result=ok",
        "1.8 gpio-write file=gpio14/value data=0\\n result=ok",
        "1.9 spi-msg fd=3 len=1 tx=C0 rx=00 result=ok",
    };
    std::vector<log_entry> log;
    for (const char *line : lines) {
        log_entry entry;
        ASSERT_TRUE(parse_log_line(line, &entry)) << line;
        log.push_back(entry);
    }
    st7036_state s;
    st7036_reset(&s);
    std::vector<wire_byte> bytes;
    // With -1 no RS pin is named; the levels expected below are those of gpio14, the one pin in
    // this log.
    replay_log(log, -1, &s, &bytes);
    // One byte at 1.2, two at 1.4 and one each at 1.7 and 1.9; the failed message at 1.5 adds
    // none. The size must hold before the loop indexes the arrays.
    ASSERT_EQ(bytes.size(), 5u);
    // 0x3F still goes out with level 1, because the write of 0 at 1.6 failed and so left the pin
    // as it was.
    const int levels[] = {0, 1, 1, 1, 0};
    const uint8_t values[] = {0x38, 0x48, 0x69, 0x3F, 0xC0};
    for (size_t i = 0; i < bytes.size(); i++) {
        EXPECT_EQ(bytes[i].byte, values[i]) << i;
        EXPECT_EQ(bytes[i].rs, levels[i]) << i;
    }
    EXPECT_DOUBLE_EQ(bytes[1].time, 1.4);
    // Sent with RS at 1, 0x3F is the character '?' and not a function set.
    EXPECT_EQ(render_line(s, 0), "Hi?             ");
    EXPECT_EQ(s.address, 0x40);

    // Another pin given as RS: its level was never set, so all are commands.
    bytes.clear();
    st7036_reset(&s);
    replay_log(log, 7, &s, &bytes);
    for (const wire_byte &b : bytes)
        EXPECT_EQ(b.rs, 0);
}

TEST(LogReader, EscapesAndHex)
{
    EXPECT_EQ(unescape("low\\n"), "low\n");
    EXPECT_EQ(unescape("a\\x20b\\\\c"), "a b\\c");
    EXPECT_EQ(hex_bytes("F0aa0F"), (std::vector<uint8_t>{0xF0, 0xAA, 0x0F}));
    log_entry entry;
    EXPECT_FALSE(parse_log_line("not a line", &entry));
    ASSERT_TRUE(parse_log_line("12.5 spi-open path=/dev/spi0 fd=3", &entry));
    EXPECT_EQ(entry.event, "spi-open");
    EXPECT_EQ(*log_field(entry, "path"), "/dev/spi0");
    // A field that the line lacks gives a null pointer, so the result of log_field may be
    // dereferenced only for fields known to be there.
    EXPECT_EQ(log_field(entry, "result"), nullptr);
}
