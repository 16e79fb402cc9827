/*
 * Checks make_usb_image by converting sample images in a scratch directory and comparing the
 * resulting file, return status and printed text with independently computed values. The expected
 * file is a 2048-byte block header followed by the chained TEA ciphertext of the zero-padded
 * image. The fixture's convert does the file handling, and its parameterized child runs one layout
 * check over many sizes, keys and offsets. The remaining tests cover how a change spreads through
 * the chain, the refused inputs and a failing output device.
 */
#include "usb_image.h"

#include "cipher_chain.h"
#include "captured_output.h"
#include "image_words.h"
#include "image_header.h"
#include "reference_crc32.h"
#include "sample_bytes.h"
#include "scratch_dir.h"
#include "tea.h"
#include "test_key_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Key n of the test table, read straight from its file form.
void test_key(int n, uint32_t key[4])
{
    uint8_t bytes[KEY_TABLE_SIZE];
    make_test_key_table_bytes(bytes);
    std::vector<uint8_t> table(bytes, bytes + KEY_TABLE_SIZE);
    // Each key takes 16 bytes, four words of 4, so key 63 starts at byte 1008 and its last word at
    // byte 1020.
    for (int word = 0; word < 4; ++word)
        key[word] = word_at(table, static_cast<size_t>(n) * 16 + static_cast<size_t>(word) * 4);
}

// Each convert call replaces messages and result, so a test comparing two runs has to copy result
// in between.
class UsbImageTest : public ScratchDirTest {
protected:
    // Rewrites the file holding plain in place, as a run does: one stream
    // reads the plain image back, the other writes over it.
    int convert(const std::vector<uint8_t>& plain, int key_index, int block_offset)
    {
        write_file(at("image.bin"), plain);
        // Mode rb+ keeps the existing contents; wb would truncate the file before readback had
        // read the plain image.
        FILE* output = std::fopen(at("image.bin").c_str(), "rb+");
        FILE* readback = std::fopen(at("image.bin").c_str(), "rb");
        int status = 0;
        messages = capture_output([&] {
            status = make_usb_image(readback, output, keys, key_index, block_offset);
        });
        // Both streams are closed before the file is read again, because closing output flushes
        // whatever stdio still buffers.
        std::fclose(readback);
        std::fclose(output);
        result = read_file(at("image.bin"));
        return status;
    }

    key_table keys = make_test_key_table();
    captured_output messages;
    std::vector<uint8_t> result;
};

struct usb_case {
    size_t plain_length;
    int key_index;
    int block_offset;
};

void PrintTo(const usb_case& c, std::ostream* os)
{
    *os << c.plain_length << " bytes, key " << c.key_index << ", offset " << c.block_offset;
}

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface instead of TestWithParam, which would bring in a second Test base.
class UsbImageLayout : public UsbImageTest, public testing::WithParamInterface<usb_case> {};

TEST_P(UsbImageLayout, BlockHeaderThenCiphertextThatDeciphersToThePlainImage)
{
    const usb_case& c = GetParam();
    const std::vector<uint8_t> plain = sample_bytes(c.plain_length, 99);
    ASSERT_EQ(convert(plain, c.key_index, c.block_offset), 0);

    std::vector<uint8_t> payload = plain;
    // For 1003 bytes this gives 1010 / 8 * 8 = 1008, so five zeros are added; a length that is
    // already a multiple of 8 stays as it is.
    payload.resize((plain.size() + 7) / 8 * 8, 0); // zeros up to whole 8-byte blocks
    const uint32_t crc = reference_crc32(payload.data(), payload.size());

    // Nothing follows the ciphertext.
    ASSERT_EQ(result.size(), 2048 + payload.size());
    EXPECT_EQ(word_at(result, 0x00), 0xE6000010u);
    EXPECT_EQ(word_at(result, 0x04), static_cast<uint32_t>(c.block_offset));
    EXPECT_EQ(word_at(result, 0x08), static_cast<uint32_t>(c.key_index));
    EXPECT_EQ(word_at(result, 0x0C), 0x3c9d1f47u);
    EXPECT_EQ(word_at(result, 0x10), 0x5a0be6d2u);
    EXPECT_EQ(word_at(result, 0x14), crc);
    // Size and CRC both describe the padded payload, not the length of the plain file.
    EXPECT_EQ(word_at(result, 0x18), payload.size());
    for (size_t i = 0x1C; i < 2048; ++i)
        ASSERT_EQ(result[i], 0) << "block header byte " << i;

    // The first two blocks by hand: TEA of the plain block XOR the chain
    // start value, then XOR the first ciphertext block.
    uint32_t key[4];
    test_key(c.key_index, key);
    // The chain start value is the same pair of words that the header is expected to hold at 0x0C
    // and 0x10.
    const uint32_t first_mixed[2] = {word_at(payload, 0) ^ 0x3c9d1f47u,
                                     word_at(payload, 4) ^ 0x5a0be6d2u};
    uint32_t first[2];
    tea_encipher(first_mixed, first, key);
    EXPECT_EQ(word_at(result, 2048), first[0]);
    EXPECT_EQ(word_at(result, 2052), first[1]);
    const uint32_t second_mixed[2] = {word_at(payload, 8) ^ first[0], word_at(payload, 12) ^ first[1]};
    uint32_t second[2];
    tea_encipher(second_mixed, second, key);
    EXPECT_EQ(word_at(result, 2056), second[0]);
    EXPECT_EQ(word_at(result, 2060), second[1]);

    // The hand-worked blocks pin down the start of the chain; deciphering the whole ciphertext
    // then covers every later block and the padding.
    std::vector<uint8_t> deciphered(result.begin() + 2048, result.end());
    decipher_chain(deciphered.data(), deciphered.size(), key, chain_iv);
    EXPECT_EQ(deciphered, payload);

    char crc_text[16];
    // The CRC is expected in lowercase hex without leading zeros, so 0x00AB12CD would read ab12cd.
    std::snprintf(crc_text, sizeof crc_text, "%x", crc);
    EXPECT_EQ(messages.out, "TEA Key table index:\t" + std::to_string(c.key_index) + "\nSize:\t" +
                                std::to_string(payload.size()) + "\nComputed CRC:\t\t" +
                                crc_text + "\n");
    EXPECT_EQ(messages.err, "");
}

// Offsets count 2048-byte units against a limit of 131072 bytes. Offset 63 with 512 bytes ends at
// 129024 + 512 = 129536, while offset 64 would already start at the limit.
INSTANTIATE_TEST_SUITE_P(
    Sizes, UsbImageLayout,
    testing::Values(usb_case{512, 0, 0},       // smallest image
                    usb_case{2048, 0, 0},      // exactly one 2048-byte piece
                    usb_case{2560, 0, 0},      // a piece and a part
                    usb_case{131072, 0, 0},    // largest image
                    usb_case{1003, 0, 0},      // not whole 8-byte blocks: zeros appended
                    usb_case{512, 1, 0},       // key 1: the second 16 bytes of the table
                    usb_case{512, 63, 0},      // the last key
                    usb_case{512, 0, 63}));    // the highest offset that still fits

TEST_F(UsbImageTest, ChangedPlainByteChangesEveryLaterCipherBlockOnly)
{
    std::vector<uint8_t> plain = sample_bytes(1024, 99);
    ASSERT_EQ(convert(plain, 0, 0), 0);
    const std::vector<uint8_t> first = result;
    // Byte 40 opens the sixth 8-byte block, so the first five cipher blocks, 40 bytes, must stay
    // equal.
    plain[40] ^= 1;
    ASSERT_EQ(convert(plain, 0, 0), 0);
    const std::vector<uint8_t> second = result;
    ASSERT_EQ(first.size(), second.size());
    EXPECT_TRUE(std::equal(first.begin() + 2048, first.begin() + 2048 + 40, second.begin() + 2048));
    // Each block is mixed with the ciphertext before it, and TEA maps different inputs to
    // different outputs under one key. A difference in one block therefore can't cancel out in the
    // next, and all blocks to the end must differ.
    for (size_t block = 40; block < 1024; block += 8)
        EXPECT_FALSE(std::equal(first.begin() + 2048 + block, first.begin() + 2048 + block + 8,
                                second.begin() + 2048 + block))
            << "cipher block at plain byte " << block;
    // A CRC-32 always changes when a single bit of the data does.
    EXPECT_NE(word_at(first, 0x14), word_at(second, 0x14));
}

TEST_F(UsbImageTest, PayloadBeyondTheLimitLeavesThePlainImage)
{
    const std::vector<uint8_t> plain = sample_bytes(131072, 99);
    // The image alone fills the limit exactly, so an offset of one unit, 2048 bytes, is enough to
    // exceed it. The file must come back untouched, which means the refusal has to precede the
    // first write.
    EXPECT_EQ(convert(plain, 0, 1), -1);
    EXPECT_EQ(messages.err, "WARNING:\nBinary image of size 131072 bytes, at offset 2048 bytes "
                            " exceeds max image size of 131072 bytes\n");
    EXPECT_EQ(messages.out, "");
    EXPECT_EQ(result, plain);
}

TEST_F(UsbImageTest, KeyIndexOutsideTheTableIsRefused)
{
    const std::vector<uint8_t> plain = sample_bytes(512, 99);
    // The valid indexes run from 0 to 63, so these are the nearest values outside at either end.
    for (int key_index : {-1, 64}) {
        EXPECT_EQ(convert(plain, key_index, 0), -1);
        EXPECT_EQ(result, plain);
    }
}

TEST_F(UsbImageTest, FailedWriteIsReported)
{
    write_file(at("image.bin"), sample_bytes(1024, 99));
    FILE* readback = std::fopen(at("image.bin").c_str(), "rb");
    // On Linux, /dev/full opens normally but fails each write with a no-space error.
    FILE* output = std::fopen("/dev/full", "wb");
    ASSERT_NE(output, nullptr);
    // Without a buffer the error reaches the writing call itself; buffered output could appear to
    // succeed until fclose.
    std::setvbuf(output, nullptr, _IONBF, 0);
    int status = 0;
    messages = capture_output([&] { status = make_usb_image(readback, output, keys, 0, 0); });
    std::fclose(readback);
    std::fclose(output);
    // A failed write gives -2, distinct from the -1 of refused input.
    EXPECT_EQ(status, -2);
    EXPECT_EQ(messages.out, "ERROR: Couldn't write to the output file!");
}

} // namespace
