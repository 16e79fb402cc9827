// The USB boot image: a 2048-byte block header followed by the plain boot
// image enciphered with TEA in cipher-block chaining.
#pragma once

#include "key_table.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr uint32_t USB_HEADER_TAG = 0xE6000010u;
constexpr size_t USB_HEADER_SIZE = 2048;
constexpr size_t USB_HEADER_WORDS = USB_HEADER_SIZE / 4;
constexpr long USB_BLOCK_OFFSET_UNIT = 2048; // block_offset counts these

// Start value of the cipher chain, copied into the block header; the boot
// ROM expects this value.
constexpr uint32_t chain_iv[2] = {0x3c9d1f47u, 0x5a0be6d2u};

// Word indexes in usb_block_header; all other words are zero.
constexpr size_t USB_WORD_TAG = 0;
constexpr size_t USB_WORD_BLOCK_OFFSET = 1;
constexpr size_t USB_WORD_KEY_INDEX = 2;
constexpr size_t USB_WORD_CHAIN_IV = 3; // two words
constexpr size_t USB_WORD_PAYLOAD_CRC = 5;
constexpr size_t USB_WORD_PAYLOAD_SIZE = 6;

struct usb_block_header {
    uint32_t word[USB_HEADER_WORDS]; // stored little-endian
};

// Replaces the plain image that plain (open for reading on the output
// file) holds by the USB boot image, written through output from its
// current position (the file's start). key_index picks key_table entry
// key_index (16-byte keys, 0..63). Returns 0 when the image was written,
// -1 when the payload would end beyond MAX_IMAGE_SIZE or the key index is
// out of range (nothing written), -2 when the plain image could not be
// read back or the output not written.
int make_usb_image(FILE* plain, FILE* output, const key_table& keys, int key_index,
                   int block_offset);
