// What the display shows after dogmtext runs, as boardsim prints it.
#include "board_run.h"
#include "programs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Plays the runs in one folder, which carries the display's state from run to run, and returns the
// frame printed by the last.
std::string shown_after(const std::vector<std::vector<std::string>> &runs)
{
    const std::string folder = make_test_folder();
    board_result r;
    for (const std::vector<std::string> &args : runs) {
        board_run run;
        run.program = dogmtext_path;
        run.args = args;
        run.folder = folder;
        run.show_display = true;
        r = run_board(run);
        // Not an ASSERT, which gtest allows only in functions returning void.
        EXPECT_TRUE(exited_with(r, 0));
    }
    remove_test_folder(folder);
    // The frame and the two lines.
    size_t start = r.out.find("+----------------+\n");
    if (start == std::string::npos)
        return "no display in: " + r.out;
    // Four lines of 18 characters and a newline make 76.
    return r.out.substr(start, 4 * 19);
}

// Both texts must be padded to 16 characters to match the border.
std::string frame(const std::string &line1, const std::string &line2)
{
    return "+----------------+\n|" + line1 + "|\n|" + line2 + "|\n+----------------+\n";
}

} // namespace

TEST(Display, HelloOnLineOne)
{
    EXPECT_EQ(shown_after({{"-p", "0", "-n", "-w", "Hello"}}),
              frame("Hello           ", "                "));
}

TEST(Display, HiAtTheStartOfLineTwo)
{
    // The display keeps what an earlier run set up.
    EXPECT_EQ(shown_after({{"-p", "0", "-n", "-w", "Hello"}, {"-p", "0", "-o", "192", "-w", "Hi"}}),
              frame("Hello           ", "Hi              "));
}

// A negative count moves the text left, so -2 pushes "He" out of view.
TEST(Display, ShiftMovesTheWholeDisplay)
{
    EXPECT_EQ(shown_after({{"-p", "0", "-n", "-w", "Hello", "-s", "-2"}}),
              frame("llo             ", "                "));
    EXPECT_EQ(shown_after({{"-p", "0", "-n", "-w", "Hello", "-s", "1"}}),
              frame(" Hello          ", "                "));
}

TEST(Display, DecrementWritesBackwards)
{
    // 132 is 128 + 4, column 4 counted from 0; a, b and c land in columns 4, 3 and 2.
    EXPECT_EQ(shown_after({{"-p", "0", "-n"}, {"-p", "0", "-a", "-o", "132", "-w", "abc"}}),
              frame("  cba           ", "                "));
}
