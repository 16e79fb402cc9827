// The checks of a boot image: the 128-byte header and, in the CRC-check
// boot mode, both CRCs.
#pragma once

#include "check_report.h"

#include <cstddef>
#include <cstdint>

// Where the boot image was found: the file itself (boot_mode must be 10
// or 11) or the deciphered payload of a USB boot image (boot_mode must be
// 0, the USB boot mode).
enum image_place { IMAGE_IN_FILE, IMAGE_IN_USB_PAYLOAD };

// Decodes and checks the image whose first `held` bytes are at bytes.
// stored_length is how long the image is as stored (the file's length, or
// payload_size); stored_length_known is false for a stream longer than
// bootcheck reads. Fills section.
void check_boot_image(const uint8_t* bytes, size_t held, uint64_t stored_length,
                      bool stored_length_known, image_place place, report_section& section);

// The magic word as its four stored bytes: printable ASCII as it is,
// anything else (the space too) as \xNN.
void magic_text(uint32_t magic, char text[17]);
