/*
 * Decides from a file's bytes whether it is a plain or a USB boot image, trying the strongest
 * evidence first: the two fixed marker words, then boot_mode, then the overall shape of a USB
 * header. The first match wins, so the order of the tests settles a file that fits several. For a
 * file that fits none, the report lists the words found at the three tested offsets. A word is
 * loaded only once the held bytes are known to reach past it.
 */
#include "image_kind.h"

#include "byte_order.h"

#include <cstdio>

namespace {

bool holds_word(const image_file& file, size_t offset)
{
    return file.held >= offset + 4;
}

bool word_is(const image_file& file, size_t offset, uint32_t value)
{
    return holds_word(file, offset) && load_le32(file.bytes + offset) == value;
}

// A USB block header with every word but the tag as the format has it:
// words 7 to 511 zero, and the file ending where payload_size (non-zero)
// says, or one cipher block later.
bool has_usb_header_shape(const image_file& file)
{
    // The shape test compares payload_size with the file's length, so a stream of unknown length
    // cannot pass.
    if (file.held < USB_HEADER_SIZE || !file.length_known)
        return false;
    for (size_t word = USB_WORD_PAYLOAD_SIZE + 1; word < USB_HEADER_WORDS; ++word)
        if (load_le32(file.bytes + word * 4) != 0)
            return false;
    const uint64_t payload_size = load_le32(file.bytes + USB_WORD_PAYLOAD_SIZE * 4);
    // With payload_size 1024 the file must be 3072 bytes long, or 3080 with the trailing cipher
    // block. The sum is 64 bits wide, so a huge payload_size cannot wrap round to a plausible
    // length.
    const uint64_t payload_end = USB_HEADER_SIZE + payload_size;
    return payload_size != 0 &&
           (file.length == payload_end || file.length == payload_end + CIPHER_BLOCK_SIZE);
}

} // namespace

image_kind recognise_image(const image_file& file)
{
    if (word_is(file, HEADER_MAGIC, IMAGE_MAGIC))
        return KIND_BOOT_IMAGE;
    if (word_is(file, USB_WORD_TAG * 4, USB_HEADER_TAG))
        return KIND_USB_IMAGE;
    // Offset 0x1c is word 7 of a USB block header, which the shape test wants zero, so a file
    // matching here could not have passed that test.
    if (word_is(file, HEADER_BOOT_MODE, BOOT_MODE_PLAIN) ||
        word_is(file, HEADER_BOOT_MODE, BOOT_MODE_CRC))
        return KIND_BOOT_IMAGE;
    if (has_usb_header_shape(file))
        return KIND_USB_IMAGE;
    return KIND_UNRECOGNISED;
}

void report_unrecognised(const image_file& file, check_report& report)
{
    report_section& found = report.section[SECTION_FOUND];
    found.present = true;
    struct place {
        const char* name;
        size_t offset;
        const char* what_belongs_there;
    };
    const place places[] = {
        {"word_0x00", USB_WORD_TAG * 4, "a USB boot image has its tag 0xe6000010 here"},
        {"word_0x04", HEADER_MAGIC, "a boot image has its magic 0x41676d69 (imgA) here"},
        {"word_0x1c", HEADER_BOOT_MODE, "a boot image has its boot_mode 10 or 11 here"},
    };
    char found_text[REPORT_TEXT_SIZE] = "";
    size_t used = 0;
    for (const place& p : places) {
        // A file of 6 bytes shows its word at 0x00 but not the one at 0x04, which needs 8.
        if (!holds_word(file, p.offset))
            continue;
        const uint32_t value = load_le32(file.bytes + p.offset);
        add_field(found, p.name, p.offset, value, "%s", p.what_belongs_there);
        used += static_cast<size_t>(std::snprintf(found_text + used, sizeof found_text - used,
                                                  "%s0x%08x at 0x%02zx", used > 0 ? ", " : "",
                                                  value, p.offset));
        // snprintf returns the length it wanted to write, which may exceed the room left; without
        // the clamp the next pass would start outside the buffer with a wrapped size.
        if (used >= sizeof found_text)
            used = sizeof found_text - 1;
    }

    report_check& kind = add_check(found, "kind", CHECK_FAILED);
    put_text(kind.expected,
             "a boot image (magic 0x41676d69 at 0x04, boot_mode 10 or 11 at 0x1c) or a USB "
             "boot image (tag 0xe6000010 at 0x00)");
    if (used == 0)
        put_text(kind.found, "a file of %llu bytes, too short to hold a header word",
                 static_cast<unsigned long long>(file.length));
    else
        put_text(kind.found, "%s", found_text);
}
