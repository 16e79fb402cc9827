/*
 * Checks the one-shot crc32_buffer against published values and a separate reference_crc32, and
 * the incremental calls against the one-shot result. The incremental form passes its state through
 * one uint32_t of the caller: crc32_init first, then crc32_update for each piece, then
 * crc32_final. However the bytes are cut, the result has to be the same.
 */
#include "crc32.h"
#include "reference_crc32.h"
#include "sample_bytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

struct crc_case {
    const char* text;
    uint32_t crc;
};

class Crc32CheckValue : public testing::TestWithParam<crc_case> {};

TEST_P(Crc32CheckValue, OneShotAndIncrementalGiveTheStandardValue)
{
    const crc_case& c = GetParam();
    const size_t length = std::strlen(c.text);
    EXPECT_EQ(crc32_buffer(c.text, length), c.crc);

    // Starts from junk, so the test fails if crc32_init leaves part of the old value in place.
    uint32_t state = 0x12345678u;
    crc32_init(state);
    crc32_update(state, c.text, length);
    crc32_final(state);
    EXPECT_EQ(state, c.crc);
}

INSTANTIATE_TEST_SUITE_P(
    Standard, Crc32CheckValue,
    testing::Values(crc_case{"123456789", 0xCBF43926u}, // the catalogue check value
                    crc_case{"", 0x00000000u}, crc_case{"a", 0xE8B7BE43u},
                    crc_case{"The quick brown fox jumps over the lazy dog", 0x414FA339u}));

TEST(Crc32, MatchesBitwiseDefinitionOnEveryByteValueAndLength)
{
    const std::vector<uint8_t> bytes = sample_bytes(1031, 1);
    for (size_t length : {1u, 2u, 3u, 7u, 8u, 255u, 256u, 1031u})
        EXPECT_EQ(crc32_buffer(bytes.data(), length), reference_crc32(bytes.data(), length))
            << length;
    for (int value = 0; value < 256; ++value) {
        const uint8_t byte = static_cast<uint8_t>(value);
        EXPECT_EQ(crc32_buffer(&byte, 1), reference_crc32(&byte, 1)) << value;
    }
}

TEST(Crc32, IncrementalEqualsOneShotOverEverySplit)
{
    const std::vector<uint8_t> bytes = sample_bytes(600, 1);
    const uint32_t whole = crc32_buffer(bytes.data(), bytes.size());
    // The cut runs from 0 to 600 inclusive, so the first or the last piece is empty at the two
    // ends.
    for (size_t cut = 0; cut <= bytes.size(); ++cut) {
        uint32_t state;
        crc32_init(state);
        crc32_update(state, bytes.data(), cut);
        crc32_update(state, bytes.data() + cut, 0); // an empty piece changes nothing
        crc32_update(state, bytes.data() + cut, bytes.size() - cut);
        crc32_final(state);
        ASSERT_EQ(state, whole) << "cut at " << cut;
    }
}

TEST(Crc32, IncrementalEqualsOneShotOverUnevenPieces)
{
    const std::vector<uint8_t> bytes = sample_bytes(4000, 1);
    const uint32_t whole = crc32_buffer(bytes.data(), bytes.size());
    for (size_t piece : {1u, 3u, 8u, 511u, 512u, 2048u, 3999u}) {
        uint32_t state;
        crc32_init(state);
        // std::min shortens the last piece: steps of 511 over 4000 bytes make seven full pieces
        // and one of 423.
        for (size_t at = 0; at < bytes.size(); at += piece)
            crc32_update(state, bytes.data() + at, std::min(piece, bytes.size() - at));
        crc32_final(state);
        EXPECT_EQ(state, whole) << "pieces of " << piece;
    }
}

TEST(Crc32, NoBytesLeaveTheStateAsItWas)
{
    uint32_t state;
    crc32_init(state);
    EXPECT_EQ(state, 0xFFFFFFFFu);
    // A null pointer is allowed when the length is 0.
    crc32_update(state, nullptr, 0);
    EXPECT_EQ(state, 0xFFFFFFFFu);
    // Finishing an untouched state inverts 0xFFFFFFFF to 0, the value the empty text has in the
    // table of standard values.
    crc32_final(state);
    EXPECT_EQ(state, 0u);
}

} // namespace
