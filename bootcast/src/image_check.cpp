/*
 * Decodes the boot header at the start of a buffer and judges it, filling one report section with
 * fields and then checks. check_boot_image first makes sure a whole header is there, loads its
 * words, and works out where the image ends and its trailing fill starts. A failed check does not
 * stop the later ones, so one run can name several problems; only a buffer shorter than the header
 * returns early. The place argument selects the wording and the boot modes that are accepted.
 */
#include "image_check.h"

#include "byte_order.h"
#include "crc32.h"
#include "image_header.h"
#include "utc_time.h"

#include <cstdio>

namespace {

// Takes the raw header word, so any 32-bit value can arrive here and still gets a name.
const char* boot_mode_name(uint32_t boot_mode)
{
    switch (boot_mode) {
    case BOOT_MODE_USB:
        return "USB boot";
    case BOOT_MODE_PLAIN:
        return "plain";
    case BOOT_MODE_CRC:
        return "CRC check";
    default:
        return "unknown";
    }
}

// The computed CRC is shown as expected and the header's own word as found. first and end form a
// half-open range, while the note names the last byte covered: 128 and 1024 read as "0x80 to
// 0x3ff".
void check_crc(report_section& section, const char* name, uint32_t stored, uint32_t computed,
               size_t first, size_t end)
{
    report_check& check = add_check(section, name, passed_if(stored == computed));
    put_text(check.expected, "0x%08x", computed);
    put_text(check.found, "0x%08x", stored);
    // An empty range has no last byte, and end - 1 would name the one before first.
    if (end > first)
        put_text(check.note, "CRC-32 of bytes 0x%02zx to 0x%zx", first, end - 1);
    else
        put_text(check.note, "CRC-32 of no bytes: the image ends with its header");
}

} // namespace

// Shows the bytes lowest first, the order they have in the file: 0x41676d69 gives "imgA". A byte
// outside 0x21 to 0x7e takes four characters, such as \x00, so four of them and the terminator
// fill the 17 exactly.
void magic_text(uint32_t magic, char text[17])
{
    size_t used = 0;
    for (int i = 0; i < 4; ++i) {
        const unsigned byte = (magic >> (8 * i)) & 0xFFu;
        if (byte > 0x20 && byte < 0x7F)
            text[used++] = static_cast<char>(byte);
        else
            used += static_cast<size_t>(std::snprintf(text + used, 5, "\\x%02x", byte));
    }
    text[used] = '\0';
}

void check_boot_image(const uint8_t* bytes, size_t held, uint64_t stored_length,
                      bool stored_length_known, image_place place, report_section& section)
{
    section.present = true;
    const char* stored_what = place == IMAGE_IN_FILE ? "file" : "payload";
    // Nothing below may run on a shorter buffer: the loads use fixed header offsets, and the CRC
    // byte count subtracts IMAGE_HEADER_SIZE from image_end.
    if (held < IMAGE_HEADER_SIZE) {
        report_check& check = add_check(section, "stored_length", CHECK_FAILED);
        put_text(check.expected, "at least %zu bytes (the boot header)", IMAGE_HEADER_SIZE);
        put_text(check.found, "a %s of %zu bytes", stored_what, held);
        put_text(section.note, "the %s ends inside the boot header", stored_what);
        return;
    }

    // Read: the header's words.
    const uint32_t magic = load_le32(bytes + HEADER_MAGIC);
    const uint32_t image_crc = load_le32(bytes + HEADER_IMAGE_CRC);
    const uint32_t boot_mode = load_le32(bytes + HEADER_BOOT_MODE);
    const uint32_t image_length = load_le32(bytes + HEADER_IMAGE_LENGTH);
    const uint32_t build_time = load_le32(bytes + HEADER_BUILD_TIME);
    const uint32_t zero_word = load_le32(bytes + HEADER_ZERO_WORD);
    const uint32_t header_crc = load_le32(bytes + HEADER_HEADER_CRC);
    // The image ends at image_length when the bytes are there, else where
    // they end.
    const size_t image_end =
        image_length >= IMAGE_HEADER_SIZE && image_length <= held ? image_length : held;
    // The backward scan stops at the end of the header, so header bytes are not counted as fill.
    // With image_end 1024 and only the last 24 bytes 0x55, fill_start becomes 1000 and the field
    // reports 24 bytes at 0x3e8 to 0x3ff.
    size_t fill_start = image_end;
    while (fill_start > IMAGE_HEADER_SIZE && bytes[fill_start - 1] == FILL_BYTE)
        --fill_start;

    // The fields, decoded.
    char magic_chars[17];
    magic_text(magic, magic_chars);
    char build_date[UTC_TIME_TEXT_SIZE];
    format_utc_time(build_time, build_date);
    add_field(section, "magic", HEADER_MAGIC, magic, "%s", magic_chars);
    add_field(section, "image_crc", HEADER_IMAGE_CRC, image_crc, "%s",
              boot_mode == BOOT_MODE_CRC ? "" : "not used in this boot mode");
    add_field(section, "boot_mode", HEADER_BOOT_MODE, boot_mode, "%u, %s", boot_mode,
              boot_mode_name(boot_mode));
    add_field(section, "image_length", HEADER_IMAGE_LENGTH, image_length, "%u bytes", image_length);
    add_field(section, "build_time", HEADER_BUILD_TIME, build_time, "%s", build_date);
    add_field(section, "zero_word", HEADER_ZERO_WORD, zero_word, "%s", "");
    add_field(section, "header_crc", HEADER_HEADER_CRC, header_crc, "%s",
              boot_mode == BOOT_MODE_CRC ? "" : "not used in this boot mode");
    const uint32_t fill_count = static_cast<uint32_t>(image_end - fill_start);
    if (fill_count == 0)
        add_field(section, "fill", fill_start, 0, "no 0x55 bytes at the end of the image");
    else
        add_field(section, "fill", fill_start, fill_count,
                  "%u bytes of 0x55 at 0x%zx to 0x%zx: fill up to image_length, or the "
                  "image's own bytes (the two look the same)",
                  fill_count, fill_start, image_end - 1);

    // The checks.
    report_check& magic_check = add_check(section, "magic", passed_if(magic == IMAGE_MAGIC));
    char expected_magic[17];
    magic_text(IMAGE_MAGIC, expected_magic);
    put_text(magic_check.expected, "0x%08x (%s)", IMAGE_MAGIC, expected_magic);
    put_text(magic_check.found, "0x%08x (%s)", magic, magic_chars);

    // The same mode passes in one place and fails in the other: 0 is accepted only inside a USB
    // image, 10 and 11 only directly in a file.
    const bool mode_known = place == IMAGE_IN_FILE
                                ? boot_mode == BOOT_MODE_PLAIN || boot_mode == BOOT_MODE_CRC
                                : boot_mode == BOOT_MODE_USB;
    report_check& mode_check = add_check(section, "boot_mode", passed_if(mode_known));
    if (place == IMAGE_IN_FILE)
        put_text(mode_check.expected, "10 (plain) or 11 (CRC check)");
    else
        put_text(mode_check.expected, "0 (USB boot)");
    put_text(mode_check.found, "%u (%s)", boot_mode, boot_mode_name(boot_mode));
    if (place == IMAGE_IN_FILE && boot_mode == BOOT_MODE_USB)
        put_text(mode_check.note, "an image in the USB boot mode is sent enciphered, inside "
                                  "a USB boot image");

    // Zero is a multiple of 512 too, so it is the lower bound that rejects it.
    const bool length_in_range = image_length % IMAGE_BLOCK_SIZE == 0 &&
                                 image_length >= IMAGE_BLOCK_SIZE &&
                                 image_length <= MAX_IMAGE_SIZE;
    report_check& length_check = add_check(section, "image_length", passed_if(length_in_range));
    put_text(length_check.expected, "a multiple of 512 within 512..131072");
    put_text(length_check.found, "%u bytes", image_length);

    // An unknown length fails whatever number stored_length holds.
    const bool stored_matches = stored_length_known && stored_length == image_length;
    report_check& stored_check = add_check(section, "stored_length", passed_if(stored_matches));
    put_text(stored_check.expected, "a %s of %u bytes (image_length)", stored_what, image_length);
    if (stored_length_known)
        put_text(stored_check.found, "a %s of %llu bytes", stored_what,
                 static_cast<unsigned long long>(stored_length));
    else
        put_text(stored_check.found, "a %s of more than %zu bytes", stored_what, held);

    report_check& zero_check = add_check(section, "zero_word", passed_if(zero_word == 0));
    put_text(zero_check.expected, "0x00000000");
    put_text(zero_check.found, "0x%08x", zero_word);

    // In the other modes neither CRC check is added, so those two words cannot affect the exit
    // status. image_end is at least IMAGE_HEADER_SIZE, so the byte count cannot wrap. When
    // image_length is below the header size or beyond held, the CRC runs to the end of the held
    // bytes instead: a length of 4096 with 1024 bytes held covers 128 to 1023.
    if (boot_mode == BOOT_MODE_CRC) {
        check_crc(section, "image_crc", image_crc,
                  crc32_buffer(bytes + IMAGE_HEADER_SIZE, image_end - IMAGE_HEADER_SIZE),
                  IMAGE_HEADER_SIZE, image_end);
        check_crc(section, "header_crc", header_crc, crc32_buffer(bytes, HEADER_CRC_SPAN), 0,
                  HEADER_CRC_SPAN);
    }
}
