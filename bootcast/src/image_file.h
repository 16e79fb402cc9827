// An image file as bootcheck reads it: never more than the longest file
// that can hold a boot image (a USB boot image of MAX_IMAGE_SIZE bytes
// with one trailing cipher block), so that a huge file, or a device that
// never ends, is measured but not read in full.
#pragma once

#include "cipher_chain.h"
#include "image_header.h"
#include "usb_image.h"

#include <cstddef>
#include <cstdint>

constexpr size_t IMAGE_FILE_READ_LIMIT =
    USB_HEADER_SIZE + static_cast<size_t>(MAX_IMAGE_SIZE) + CIPHER_BLOCK_SIZE; // 133128

struct image_file {
    const uint8_t* bytes; // the file's first `held` bytes
    size_t held;          // at most IMAGE_FILE_READ_LIMIT
    uint64_t length;      // the file's length, when known
    bool length_known;    // false: a stream longer than IMAGE_FILE_READ_LIMIT
};

// Reads the file at path into a buffer of this module. Returns 0, or the
// errno value of the open or read that failed.
int read_image_file(const char* path, image_file& file);
