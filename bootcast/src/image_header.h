// The LPC31xx boot image: a 128-byte header followed by the image body,
// padded with FILL_BYTE to a whole number of 512-byte blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Boot modes of the boot ROM; the value goes into the header's boot_mode.
constexpr int32_t BOOT_MODE_USB = 0;    // -pd: USB boot image
constexpr int32_t BOOT_MODE_PLAIN = 10; // -p: filled header, no CRCs
constexpr int32_t BOOT_MODE_CRC = 11;   // -pc: filled header with both CRCs

constexpr uint32_t IMAGE_MAGIC = 0x41676D69u; // "imgA" as stored
constexpr uint8_t FILL_BYTE = 0x55;
constexpr long MIN_IMAGE_SIZE = 128;    // an input must hold the header
constexpr long MAX_IMAGE_SIZE = 131072; // longest input; a multiple of 512
constexpr size_t IMAGE_HEADER_SIZE = 128;
constexpr long IMAGE_BLOCK_SIZE = 512;

// Byte offsets of the header's words; every other header byte is the
// input's own.
constexpr size_t HEADER_MAGIC = 0x04;
constexpr size_t HEADER_IMAGE_CRC = 0x08;
constexpr size_t HEADER_BOOT_MODE = 0x1C;
constexpr size_t HEADER_IMAGE_LENGTH = 0x20;
constexpr size_t HEADER_BUILD_TIME = 0x28;
constexpr size_t HEADER_ZERO_WORD = 0x2C;
constexpr size_t HEADER_HEADER_CRC = 0x6C;
constexpr size_t HEADER_CRC_SPAN = 0x6C; // header_crc covers bytes 0x00..0x6B

struct image_header {
    uint8_t bytes[IMAGE_HEADER_SIZE];
};

// Reads the image from input (open for binary reading), fills its header
// for boot_mode and writes header and padded body to output (empty, open
// for writing; left unflushed after the last byte). Returns 0 when the
// image was written, -1 when the input's length is out of range (nothing
// written), -2 when the input could not be read or the output not written.
int make_boot_image(int32_t boot_mode, FILE* input, FILE* output);
