#include "image_header.h"

#include "byte_order.h"
#include "crc32.h"
#include "write_failure.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

long round_up_to_block(long length)
{
    return (length + IMAGE_BLOCK_SIZE - 1) & ~(IMAGE_BLOCK_SIZE - 1);
}

// The whole image of one run, at most MAX_IMAGE_SIZE bytes.
uint8_t image[MAX_IMAGE_SIZE];

void set_word(image_header& header, size_t offset, uint32_t value)
{
    store_le32(header.bytes + offset, value);
}

} // namespace

int make_boot_image(int32_t boot_mode, FILE* input, FILE* output)
{
    // Read: the whole input, into an image already filled to its length.
    long input_length = -1;
    if (std::fseek(input, 0, SEEK_END) == 0)
        input_length = std::ftell(input);
    if (input_length < MIN_IMAGE_SIZE || input_length > MAX_IMAGE_SIZE) {
        std::fputs("   Incompatible file size!\n", stdout);
        return -1;
    }
    const long image_length = round_up_to_block(input_length);
    std::memset(image, FILL_BYTE, static_cast<size_t>(image_length));
    std::rewind(input);
    std::fread(image, 1, static_cast<size_t>(input_length), input);
    // A short read at the end of the input leaves fill bytes in place; an
    // error must not pass for fill.
    if (std::ferror(input)) {
        std::fputs("ERROR: Couldn't read the input file!\n", stdout);
        return -2;
    }

    // Build: the header starts as the input's first 128 bytes.
    image_header header;
    std::memcpy(header.bytes, image, IMAGE_HEADER_SIZE);
    const uint8_t* body = image + IMAGE_HEADER_SIZE;
    const size_t body_length = static_cast<size_t>(image_length) - IMAGE_HEADER_SIZE;

    set_word(header, HEADER_IMAGE_LENGTH, static_cast<uint32_t>(image_length));
    set_word(header, HEADER_MAGIC, IMAGE_MAGIC);
    set_word(header, HEADER_ZERO_WORD, 0);
    set_word(header, HEADER_BOOT_MODE, static_cast<uint32_t>(boot_mode));
    const uint32_t build_time = static_cast<uint32_t>(std::time(nullptr));
    if (boot_mode == BOOT_MODE_CRC) {
        uint32_t image_crc;
        crc32_init(image_crc);
        for (size_t done = 0; done < body_length; done += IMAGE_BLOCK_SIZE) {
            size_t block = body_length - done;
            if (block > static_cast<size_t>(IMAGE_BLOCK_SIZE))
                block = IMAGE_BLOCK_SIZE;
            crc32_update(image_crc, body + done, block);
        }
        crc32_final(image_crc);
        set_word(header, HEADER_IMAGE_CRC, image_crc);
        set_word(header, HEADER_BUILD_TIME, build_time);
        set_word(header, HEADER_HEADER_CRC, crc32_buffer(header.bytes, HEADER_CRC_SPAN));
    } else {
        set_word(header, HEADER_BUILD_TIME, build_time);
    }

    // Write: header, then the body in 512-byte blocks.
    if (std::fwrite(header.bytes, 1, IMAGE_HEADER_SIZE, output) != IMAGE_HEADER_SIZE)
        return report_write_failure();
    for (size_t done = 0; done < body_length; done += IMAGE_BLOCK_SIZE) {
        size_t block = body_length - done;
        if (block > static_cast<size_t>(IMAGE_BLOCK_SIZE))
            block = IMAGE_BLOCK_SIZE;
        if (std::fwrite(body + done, 1, block, output) != block)
            return report_write_failure();
    }
    return 0;
}
