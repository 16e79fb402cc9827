#include "usb_image.h"

#include "byte_order.h"
#include "cipher_chain.h"
#include "crc32.h"
#include "image_header.h"
#include "write_failure.h"

#include <cstdio>
#include <cstring>

namespace {

// The plain image, then its ciphertext: at most MAX_IMAGE_SIZE bytes.
uint8_t payload[MAX_IMAGE_SIZE];

} // namespace

int make_usb_image(FILE* plain, FILE* output, const key_table& keys, int key_index,
                   int block_offset)
{
    // Read: the whole plain image, before anything of the file is rewritten.
    long plain_size = -1;
    if (std::fseek(plain, 0, SEEK_END) == 0)
        plain_size = std::ftell(plain);
    if (plain_size < 0 || std::fseek(plain, 0, SEEK_SET) != 0) {
        std::fputs("ERROR: Couldn't read back the output file!\n", stdout);
        return -2;
    }
    const long offset_bytes = static_cast<long>(block_offset) * USB_BLOCK_OFFSET_UNIT;
    if (plain_size + offset_bytes > MAX_IMAGE_SIZE) {
        std::fputs("WARNING:\n", stderr);
        std::fprintf(stderr,
                     "Binary image of size %d bytes, at offset %d bytes  exceeds max image "
                     "size of %d bytes\n",
                     static_cast<int>(plain_size), static_cast<int>(offset_bytes),
                     static_cast<int>(MAX_IMAGE_SIZE));
        return -1;
    }
    if (key_index < 0 || key_index >= KEY_TABLE_KEYS) {
        std::fprintf(stderr, "ERROR: TEA key index %d is not in the key table (0 to %d)\n",
                     key_index, KEY_TABLE_KEYS - 1);
        return -1;
    }
    // The payload is the plain image completed with zero bytes to whole
    // 8-byte blocks (images of whole 512-byte blocks need none).
    const size_t payload_size =
        (static_cast<size_t>(plain_size) + CIPHER_BLOCK_SIZE - 1) & ~(CIPHER_BLOCK_SIZE - 1);
    std::memset(payload, 0, payload_size);
    if (std::fread(payload, 1, static_cast<size_t>(plain_size), plain) !=
        static_cast<size_t>(plain_size)) {
        std::fputs("ERROR: Couldn't read back the output file!\n", stdout);
        return -2;
    }

    // Build: block header, then the ciphertext.
    usb_block_header header = {};
    header.word[USB_WORD_TAG] = USB_HEADER_TAG;
    header.word[USB_WORD_BLOCK_OFFSET] = static_cast<uint32_t>(block_offset);
    header.word[USB_WORD_KEY_INDEX] = static_cast<uint32_t>(key_index);
    header.word[USB_WORD_CHAIN_IV] = chain_iv[0];
    header.word[USB_WORD_CHAIN_IV + 1] = chain_iv[1];
    uint32_t payload_crc;
    crc32_init(payload_crc);
    crc32_update(payload_crc, payload, payload_size);
    crc32_final(payload_crc);
    header.word[USB_WORD_PAYLOAD_CRC] = payload_crc;
    header.word[USB_WORD_PAYLOAD_SIZE] = static_cast<uint32_t>(payload_size);
    uint8_t header_bytes[USB_HEADER_SIZE];
    for (size_t i = 0; i < USB_HEADER_WORDS; ++i)
        store_le32(header_bytes + i * 4, header.word[i]);

    encipher_chain(payload, payload_size, keys.key[key_index], chain_iv);

    // Write: block header and ciphertext, nothing after it.
    // Flushed here, so that the report lines only follow an image that
    // reached the file.
    if (std::fwrite(header_bytes, 1, USB_HEADER_SIZE, output) != USB_HEADER_SIZE ||
        std::fwrite(payload, 1, payload_size, output) != payload_size ||
        std::fflush(output) != 0)
        return report_write_failure();

    std::printf("TEA Key table index:\t%d\n", key_index);
    std::printf("Size:\t%d\n", static_cast<int>(payload_size));
    std::printf("Computed CRC:\t\t%x\n", static_cast<unsigned>(payload_crc));
    std::fflush(stdout);
    return 0;
}
