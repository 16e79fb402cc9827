/*
 * Runs load_key_table on files in a scratch directory. A good table must come back as keys of four
 * little-endian words, while a missing, wrongly sized or non-file table must give status 9 and a
 * single line on standard error. A last test checks that the keys of the made-up table differ from
 * each other, since otherwise a test could not tell which key was used.
 */
#include "key_table.h"

#include "captured_output.h"
#include "scratch_dir.h"
#include "test_key_table.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sys/stat.h>

namespace {

using KeyTableFile = ScratchDirTest;

TEST_F(KeyTableFile, KeyNIsTheSixteenBytesAtNTimesSixteen)
{
    std::vector<uint8_t> bytes(KEY_TABLE_SIZE);
    // i * 7 alone repeats after 256 bytes; the added i >> 8 makes byte 256 a 1 where byte 0 is 0,
    // so key 16 is no copy of key 0.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    write_file(at("keys.bin"), bytes);
    key_table table = {};
    int status = 0;
    const captured_output messages =
        capture_output([&] { status = load_key_table(at("keys.bin").c_str(), table); });
    ASSERT_EQ(status, 0);
    EXPECT_EQ(messages.err, "");
    for (int n : {0, 1, 2, 63})
        for (int word = 0; word < 4; ++word) {
            // Key 2, word 3 starts at 2 * 16 + 3 * 4 = 44. Inside the loop this name hides the
            // fixture's at().
            const size_t at = static_cast<size_t>(n) * 16 + static_cast<size_t>(word) * 4;
            // The top byte is widened before its shift because a byte of 0x80 or more, promoted to
            // int, would run into the sign bit.
            const uint32_t expected = bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                      static_cast<uint32_t>(bytes[at + 3]) << 24;
            EXPECT_EQ(table.key[n][word], expected) << "key " << n << " word " << word;
        }
}

// What is at the key table's path: nothing, a directory, or a file of the
// given size.
struct bad_table {
    const char* what;
    long size; // -1: nothing there, -2: a directory
};

void PrintTo(const bad_table& c, std::ostream* os)
{
    *os << c.what;
}

// ScratchDirTest already is a GoogleTest fixture, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class BadKeyTable : public ScratchDirTest, public testing::WithParamInterface<bad_table> {};

TEST_P(BadKeyTable, OneLineNamingThePathAndTheExpectedSize)
{
    const std::string path = at("keytable.bin");
    if (GetParam().size == -2)
        ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    else if (GetParam().size >= 0)
        write_file(path, std::vector<uint8_t>(static_cast<size_t>(GetParam().size), 0xA5));
    key_table table = {};
    int status = 0;
    const captured_output messages =
        capture_output([&] { status = load_key_table(path.c_str(), table); });
    EXPECT_EQ(status, 9);
    EXPECT_EQ(messages.out, "");
    EXPECT_NE(messages.err.find(path), std::string::npos) << messages.err;
    EXPECT_NE(messages.err.find("1024"), std::string::npos) << messages.err;
    // On an empty text find returns npos and size() - 1 wraps round to the same value, so the
    // one-line check below would pass without any message.
    ASSERT_FALSE(messages.err.empty());
    EXPECT_EQ(messages.err.find('\n'), messages.err.size() - 1) << messages.err;
}

INSTANTIATE_TEST_SUITE_P(Cases, BadKeyTable,
                         testing::Values(bad_table{"Missing", -1}, bad_table{"Directory", -2},
                                         bad_table{"Empty", 0}, bad_table{"Short", 1023},
                                         bad_table{"Long", 1025}, bad_table{"Double", 2048}),
                         [](const testing::TestParamInfo<bad_table>& info) {
                             return std::string(info.param.what);
                         });

TEST(TestKeyTable, KeysAllDiffer)
{
    const key_table table = make_test_key_table();
    for (int a = 0; a < KEY_TABLE_KEYS; ++a)
        for (int b = a + 1; b < KEY_TABLE_KEYS; ++b)
            EXPECT_FALSE(std::equal(table.key[a], table.key[a] + 4, table.key[b]))
                << a << " and " << b;
}

} // namespace
