#include "shown_text.h"

#include "written_text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// A text from outside, how it is shown, and how many characters that is.
struct shown_case {
    const char* what;
    std::string text;
    std::string shown;
    size_t width;
};

void PrintTo(const shown_case& c, std::ostream* os)
{
    *os << c.what;
}

class ShownText : public testing::TestWithParam<shown_case> {};

TEST_P(ShownText, StaysOnItsLineAndMeansOnlyItself)
{
    const shown_case& c = GetParam();
    EXPECT_EQ(written_text([&](FILE* out) { EXPECT_EQ(write_shown_text(out, c.text.c_str()), c.width); }),
              c.shown);
    EXPECT_EQ(write_shown_text(nullptr, c.text.c_str()), c.width);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShownText,
    testing::Values(
        shown_case{"Plain", "/tmp/image.bin", "/tmp/image.bin", 14},
        shown_case{"Empty", "", "", 0},
        // A line of its own would look like the report's verdict.
        shown_case{"LineFeed", "x\nResult: passed, all 7 checks", "x\\x0aResult: passed, all 7 checks",
                   33},
        shown_case{"EscapeSequence", "a\x1b[2Jb", "a\\x1b[2Jb", 9},
        shown_case{"TabReturnAndDelete", "\t\r\x7f", "\\x09\\x0d\\x7f", 12},
        shown_case{"C1Control", "CSI \xc2\x9b", "CSI \\xc2\\x9b", 12},
        // A backslash is doubled: "\x0a" typed into a name is not a line feed.
        shown_case{"Backslash", "a\\x0a", "a\\\\x0a", 6},
        shown_case{"Utf8", "gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x98\x80", "gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x98\x80", 8},
        shown_case{"NoUtf8", "caf\xe9.bin \xc0\xaf x\xe2\x82", "caf?.bin ?? x??", 15},
        shown_case{"NoBreakSpaceIsNoControl", "a\xc2\xa0" "b", "a\xc2\xa0" "b", 3}),
    [](const testing::TestParamInfo<shown_case>& info) { return std::string(info.param.what); });

} // namespace
