#include "tea.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>

namespace {

// Published TEA reference vectors: key k0..k3, plain block (y, z) and the
// enciphered block, all as 32-bit words.
struct tea_vector {
    uint32_t key[4];
    uint32_t plain[2];
    uint32_t cipher[2];
};

void PrintTo(const tea_vector& v, std::ostream* os)
{
    char text[128];
    std::snprintf(text, sizeof text, "key %08X %08X %08X %08X, plain %08X %08X", v.key[0],
                  v.key[1], v.key[2], v.key[3], v.plain[0], v.plain[1]);
    *os << text;
}

class TeaReferenceVector : public testing::TestWithParam<tea_vector> {};

TEST_P(TeaReferenceVector, EnciphersAndDeciphersAsPublished)
{
    const tea_vector& v = GetParam();
    uint32_t out[2] = {0, 0};
    tea_encipher(v.plain, out, v.key);
    EXPECT_EQ(out[0], v.cipher[0]);
    EXPECT_EQ(out[1], v.cipher[1]);

    // Written over its own input, the result is the same.
    uint32_t block[2] = {v.plain[0], v.plain[1]};
    tea_encipher(block, block, v.key);
    EXPECT_EQ(block[0], v.cipher[0]);
    EXPECT_EQ(block[1], v.cipher[1]);

    // Decipherment undoes it, written elsewhere or over its input.
    uint32_t back[2];
    tea_decipher(v.cipher, back, v.key);
    EXPECT_EQ(back[0], v.plain[0]);
    EXPECT_EQ(back[1], v.plain[1]);
    tea_decipher(block, block, v.key);
    EXPECT_EQ(block[0], v.plain[0]);
    EXPECT_EQ(block[1], v.plain[1]);
}

INSTANTIATE_TEST_SUITE_P(
    Published, TeaReferenceVector,
    testing::Values(
        tea_vector{{0x00000000, 0x00000000, 0x00000000, 0x00000000},
                   {0x00000000, 0x00000000},
                   {0x41EA3A0A, 0x94BAA940}},
        tea_vector{{0x00000000, 0x00000000, 0x00000000, 0x00000000},
                   {0x01020304, 0x05060708},
                   {0x6A2F9CF3, 0xFCCF3C55}},
        tea_vector{{0x00112233, 0x44556677, 0x8899AABB, 0xCCDDEEFF},
                   {0x01020304, 0x05060708},
                   {0xDEB1C0A2, 0x7E745DB3}},
        tea_vector{{0x00112233, 0x44556677, 0x8899AABB, 0xCCDDEEFF},
                   {0x01234567, 0x89ABCDEF},
                   {0x126C6B92, 0xC0653A3E}}));

} // namespace
