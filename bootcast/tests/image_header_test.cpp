#include "image_header.h"

#include "captured_output.h"
#include "reference_crc32.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <tuple>
#include <vector>

namespace {

// An input whose every byte is known and none is 0x55 by chance before the
// end, so that kept bytes, copied bytes and fill can be told apart.
std::vector<uint8_t> patterned_input(size_t length)
{
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<uint8_t>(0x80 | ((i * 37 + i / 256) & 0x7F));
    return bytes;
}

FILE* stream_holding(const std::vector<uint8_t>& bytes)
{
    FILE* file = std::tmpfile();
    if (!bytes.empty())
        std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fflush(file);
    std::rewind(file);
    return file;
}

std::vector<uint8_t> contents(FILE* file)
{
    std::fflush(file);
    std::rewind(file);
    std::vector<uint8_t> bytes;
    int c;
    while ((c = std::fgetc(file)) != EOF)
        bytes.push_back(static_cast<uint8_t>(c));
    return bytes;
}

uint32_t word_at(const std::vector<uint8_t>& bytes, size_t offset)
{
    return static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<uint32_t>(bytes[offset + 2]) << 16 |
           static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

struct image_run {
    int status;
    std::vector<uint8_t> output;
    captured_output messages;
};

image_run make_image(int32_t mode, const std::vector<uint8_t>& input)
{
    FILE* in = stream_holding(input);
    FILE* out = std::tmpfile();
    image_run result{};
    result.messages = capture_output([&] { result.status = make_boot_image(mode, in, out); });
    result.output = contents(out);
    std::fclose(in);
    std::fclose(out);
    return result;
}

class BootImage : public testing::TestWithParam<std::tuple<int32_t, size_t>> {};

TEST_P(BootImage, HeaderFieldsAndBodyAsComputedHere)
{
    const int32_t mode = std::get<0>(GetParam());
    const size_t length = std::get<1>(GetParam());
    const std::vector<uint8_t> input = patterned_input(length);

    const uint32_t before = static_cast<uint32_t>(std::time(nullptr));
    const image_run run = make_image(mode, input);
    const uint32_t after = static_cast<uint32_t>(std::time(nullptr));

    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.messages.out, "");
    EXPECT_EQ(run.messages.err, "");
    const std::vector<uint8_t>& image = run.output;
    const size_t expected_length = (length + 511) / 512 * 512;
    ASSERT_EQ(image.size(), expected_length);

    // Bytes the header keeps from the input, in every mode.
    for (auto [from, to] : {std::pair<size_t, size_t>{0x00, 0x04}, {0x0C, 0x1C}, {0x24, 0x28},
                            {0x30, 0x6C}, {0x70, 0x80}})
        for (size_t i = from; i < to; ++i)
            ASSERT_EQ(image[i], input[i]) << "header byte " << i;

    EXPECT_EQ(std::memcmp(&image[0x04], "imgA", 4), 0);
    EXPECT_EQ(word_at(image, 0x1C), static_cast<uint32_t>(mode));
    EXPECT_EQ(word_at(image, 0x20), expected_length);
    EXPECT_GE(word_at(image, 0x28), before);
    EXPECT_LE(word_at(image, 0x28), after);
    EXPECT_EQ(word_at(image, 0x2C), 0u);

    if (mode == BOOT_MODE_CRC) {
        EXPECT_EQ(word_at(image, 0x08), reference_crc32(&image[128], image.size() - 128));
        EXPECT_EQ(word_at(image, 0x6C), reference_crc32(&image[0], 0x6C));
    } else {
        EXPECT_EQ(word_at(image, 0x08), word_at(input, 0x08));
        EXPECT_EQ(word_at(image, 0x6C), word_at(input, 0x6C));
    }

    // The body: the input's bytes from 128 on, then 0x55 up to the length.
    for (size_t i = 128; i < image.size(); ++i)
        ASSERT_EQ(image[i], i < length ? input[i] : 0x55) << "image byte " << i;
}

INSTANTIATE_TEST_SUITE_P(
    ModesAndLengths, BootImage,
    testing::Combine(testing::Values(BOOT_MODE_PLAIN, BOOT_MODE_CRC, BOOT_MODE_USB),
                     testing::Values(128u, 129u, 511u, 512u, 513u, 1000u, 131071u, 131072u)));

class RefusedSize : public testing::TestWithParam<size_t> {};

TEST_P(RefusedSize, WritesNothing)
{
    const image_run run = make_image(BOOT_MODE_CRC, patterned_input(GetParam()));
    EXPECT_EQ(run.status, -1);
    EXPECT_EQ(run.messages.out, "   Incompatible file size!\n");
    EXPECT_TRUE(run.output.empty());
}

INSTANTIATE_TEST_SUITE_P(OutOfRange, RefusedSize, testing::Values(0u, 1u, 127u, 131073u, 200000u));

// Streams that fail on purpose: an output that takes a given number of
// bytes and then no more, an input that delivers some bytes and then an
// error or its end.
struct fake_stream {
    size_t length;   // what a seek to the end reports
    size_t usable;   // bytes read or written before the stream stops
    bool error;      // stop with an error (else: with end of file)
    size_t position;
};

ssize_t fake_read(void* cookie, char* buffer, size_t size)
{
    fake_stream& s = *static_cast<fake_stream*>(cookie);
    if (s.position >= s.usable)
        return s.error ? -1 : 0;
    const size_t count = std::min(size, s.usable - s.position);
    for (size_t i = 0; i < count; ++i)
        buffer[i] = static_cast<char>(s.position + i);
    s.position += count;
    return static_cast<ssize_t>(count);
}

ssize_t fake_write(void* cookie, const char*, size_t size)
{
    fake_stream& s = *static_cast<fake_stream*>(cookie);
    if (s.position >= s.usable)
        return 0; // a cookie writer reports failure by writing nothing
    const size_t count = std::min(size, s.usable - s.position);
    s.position += count;
    return static_cast<ssize_t>(count);
}

int fake_seek(void* cookie, off64_t* offset, int whence)
{
    fake_stream& s = *static_cast<fake_stream*>(cookie);
    if (whence == SEEK_SET)
        s.position = static_cast<size_t>(*offset);
    else if (whence == SEEK_END)
        s.position = s.length + static_cast<size_t>(*offset);
    else
        s.position += static_cast<size_t>(*offset);
    *offset = static_cast<off64_t>(s.position);
    return 0;
}

FILE* open_fake(fake_stream& s, const char* mode)
{
    cookie_io_functions_t functions = {fake_read, fake_write, fake_seek, nullptr};
    FILE* file = fopencookie(&s, mode, functions);
    std::setvbuf(file, nullptr, _IONBF, 0); // every write reaches the fake at once
    return file;
}

class FailingOutput : public testing::TestWithParam<size_t> {};

TEST_P(FailingOutput, IsReportedAndEndsTheImage)
{
    const std::vector<uint8_t> input = patterned_input(1500); // header and three blocks
    fake_stream sink{0, GetParam(), true, 0};
    FILE* in = stream_holding(input);
    FILE* out = open_fake(sink, "w");
    int status = 0;
    const captured_output messages =
        capture_output([&] { status = make_boot_image(BOOT_MODE_CRC, in, out); });
    std::fclose(in);
    std::fclose(out);
    EXPECT_EQ(status, -2);
    EXPECT_EQ(messages.out, "ERROR: Couldn't write to the output file!");
}

// Fails within the header, at the first body block, a middle one, the last one.
INSTANTIATE_TEST_SUITE_P(AtEachWrite, FailingOutput, testing::Values(0u, 100u, 128u, 700u, 1200u));

TEST(FailingInput, ReadErrorFailsInsteadOfFilling)
{
    fake_stream source{1000, 300, true, 0};
    FILE* in = open_fake(source, "r");
    FILE* out = std::tmpfile();
    int status = 0;
    const captured_output messages =
        capture_output([&] { status = make_boot_image(BOOT_MODE_CRC, in, out); });
    const std::vector<uint8_t> written = contents(out);
    std::fclose(in);
    std::fclose(out);
    EXPECT_EQ(status, -2);
    EXPECT_EQ(messages.out, "ERROR: Couldn't read the input file!\n");
    EXPECT_TRUE(written.empty());
}

TEST(FailingInput, EarlyEndIsFilledLikeTheRest)
{
    // The input claims 1000 bytes but ends after 300: the rest is fill.
    fake_stream source{1000, 300, false, 0};
    FILE* in = open_fake(source, "r");
    FILE* out = std::tmpfile();
    int status = 0;
    capture_output([&] { status = make_boot_image(BOOT_MODE_PLAIN, in, out); });
    const std::vector<uint8_t> image = contents(out);
    std::fclose(in);
    std::fclose(out);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(image.size(), 1024u);
    for (size_t i = 128; i < image.size(); ++i)
        ASSERT_EQ(image[i], i < 300 ? static_cast<uint8_t>(i) : 0x55) << i;
}

} // namespace
