// Which kind of image a file holds, told from its content alone.
#pragma once

#include "check_report.h"
#include "image_file.h"

// KIND_BOOT_IMAGE: IMAGE_MAGIC at 0x04, or boot_mode 10 or 11 at 0x1C (a
// boot image whose magic is damaged). KIND_USB_IMAGE: USB_HEADER_TAG at
// 0x00, or a block header whose tag alone is damaged (words 7 to 511 zero
// and the file as long as payload_size says). KIND_UNRECOGNISED otherwise.
image_kind recognise_image(const image_file& file);

// For an unrecognised file: the words found where the headers would have
// them (section SECTION_FOUND) and the failed check "kind".
void report_unrecognised(const image_file& file, check_report& report);
