// The checks of a USB boot image: its block header, the length of the
// file, the payload's CRC after deciphering, and the deciphered boot image.
#pragma once

#include "check_report.h"
#include "image_file.h"
#include "key_table.h"

// Decodes and checks the USB boot image in file, deciphering the payload
// with keys. keys is null when no usable key table was found: the checks
// that need it are then not made, with report.key_table_problem saying
// why. Fills SECTION_USB_HEADER and SECTION_IMAGE.
void check_usb_image(const image_file& file, const key_table* keys, check_report& report);
