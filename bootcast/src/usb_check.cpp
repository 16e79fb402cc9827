/*
 * Judges a USB boot image held in memory and records what it finds in two sections of the report.
 * A file shorter than the block header ends the work at once; otherwise the header's words are
 * decoded and checked one after another, without stopping at a failure. Those results then decide
 * whether the payload can be copied, deciphered in place and compared with its stored CRC. Only a
 * payload whose CRC matches goes on to check_boot_image. The working copy is one static buffer, so
 * calls must not overlap.
 */
#include "usb_check.h"

#include "byte_order.h"
#include "cipher_chain.h"
#include "crc32.h"
#include "image_check.h"
#include "image_header.h"
#include "usb_image.h"

#include <cstring>

namespace {

// The deciphered payload: at most MAX_IMAGE_SIZE bytes.
uint8_t payload[MAX_IMAGE_SIZE];

// The first non-zero word from word 7 on, or USB_HEADER_WORDS.
size_t first_reserved_word_set(const uint8_t* header)
{
    // Starts at the word after payload_size. The header must hold all 2048 bytes, which
    // check_usb_image makes sure of before it calls.
    for (size_t word = USB_WORD_PAYLOAD_SIZE + 1; word < USB_HEADER_WORDS; ++word)
        if (load_le32(header + word * 4) != 0)
            return word;
    return USB_HEADER_WORDS;
}

} // namespace

void check_usb_image(const image_file& file, const key_table* keys, check_report& report)
{
    report_section& usb = report.section[SECTION_USB_HEADER];
    report_section& image = report.section[SECTION_IMAGE];
    // Both sections are marked before the first return, so an early end leaves them present, with
    // a note that gives the reason.
    usb.present = true;
    image.present = true;
    if (file.held < USB_HEADER_SIZE) {
        report_check& check = add_check(usb, "file_length", CHECK_FAILED);
        put_text(check.expected, "at least %zu bytes (the block header)", USB_HEADER_SIZE);
        put_text(check.found, "a file of %zu bytes", file.held);
        put_text(usb.note, "the file ends inside the block header");
        put_text(image.note, "not deciphered: the file ends inside the block header");
        return;
    }

    // Read: the block header's words.
    const uint8_t* header = file.bytes;
    const uint32_t tag = load_le32(header + USB_WORD_TAG * 4);
    const uint32_t block_offset = load_le32(header + USB_WORD_BLOCK_OFFSET * 4);
    const uint32_t key_index = load_le32(header + USB_WORD_KEY_INDEX * 4);
    const uint32_t chain_start[2] = {load_le32(header + USB_WORD_CHAIN_IV * 4),
                                     load_le32(header + (USB_WORD_CHAIN_IV + 1) * 4)};
    const uint32_t payload_crc = load_le32(header + USB_WORD_PAYLOAD_CRC * 4);
    const uint32_t payload_size = load_le32(header + USB_WORD_PAYLOAD_SIZE * 4);
    // Added in 64 bits: a payload_size of 0xffffffff gives 4294969343 here, where 32 bits would
    // wrap to 2047 and look like a short file.
    const uint64_t payload_end = USB_HEADER_SIZE + static_cast<uint64_t>(payload_size);

    // The fields, decoded.
    add_field(usb, "tag", USB_WORD_TAG * 4, tag, "%s", "");
    add_field(usb, "block_offset", USB_WORD_BLOCK_OFFSET * 4, block_offset,
              "%u (x 2048 bytes)", block_offset);
    add_field(usb, "key_index", USB_WORD_KEY_INDEX * 4, key_index, "key %u of the key table",
              key_index);
    add_field(usb, "chain_iv_0", USB_WORD_CHAIN_IV * 4, chain_start[0], "%s",
              "chain start value, first word");
    add_field(usb, "chain_iv_1", (USB_WORD_CHAIN_IV + 1) * 4, chain_start[1], "%s",
              "chain start value, second word");
    add_field(usb, "payload_crc", USB_WORD_PAYLOAD_CRC * 4, payload_crc, "%s", "");
    add_field(usb, "payload_size", USB_WORD_PAYLOAD_SIZE * 4, payload_size, "%u bytes",
              payload_size);

    // The checks that need no key.
    report_check& tag_check = add_check(usb, "tag", passed_if(tag == USB_HEADER_TAG));
    put_text(tag_check.expected, "0x%08x", USB_HEADER_TAG);
    put_text(tag_check.found, "0x%08x", tag);

    // This result guards the use of key_index as an array index further down. The value is
    // unsigned, so the upper bound is enough.
    const bool key_in_table = key_index < static_cast<uint32_t>(KEY_TABLE_KEYS);
    report_check& key_check = add_check(usb, "key_index", passed_if(key_in_table));
    put_text(key_check.expected, "0 to %d (a key of the table)", KEY_TABLE_KEYS - 1);
    put_text(key_check.found, "%u", key_index);

    // Another start value fails this check but does not stop the deciphering, which goes on with
    // the value the file gives.
    report_check& chain_check = add_check(
        usb, "chain_iv", passed_if(chain_start[0] == chain_iv[0] && chain_start[1] == chain_iv[1]));
    put_text(chain_check.expected, "0x%08x 0x%08x", chain_iv[0], chain_iv[1]);
    put_text(chain_check.found, "0x%08x 0x%08x", chain_start[0], chain_start[1]);

    const size_t reserved_set = first_reserved_word_set(header);
    report_check& reserved_check =
        add_check(usb, "reserved_words", passed_if(reserved_set == USB_HEADER_WORDS));
    put_text(reserved_check.expected, "words 7 to 511 all 0");
    if (reserved_set == USB_HEADER_WORDS)
        put_text(reserved_check.found, "all 0");
    else
        put_text(reserved_check.found, "word %zu (byte 0x%03zx) is 0x%08x", reserved_set,
                 reserved_set * 4, load_le32(header + reserved_set * 4));

    // The upper limit is also the size of the payload buffer, so the copy below relies on this
    // result. For example 1025 fails as no multiple of 8, while 1280 passes.
    const bool size_usable = payload_size % CIPHER_BLOCK_SIZE == 0 && payload_size > 0 &&
                             payload_size <= MAX_IMAGE_SIZE;
    report_check& size_check = add_check(usb, "payload_size", passed_if(size_usable));
    put_text(size_check.expected, "a multiple of 8 within 8..131072");
    put_text(size_check.found, "%u bytes", payload_size);

    // Computed in 64 bits, since both fields come from the file and can hold any 32-bit value.
    // With 1024 bytes of payload, offset 63 ends at 130048 and passes; offset 64 ends at 132096
    // and fails.
    const uint64_t area_end =
        static_cast<uint64_t>(block_offset) * USB_BLOCK_OFFSET_UNIT + payload_size;
    report_check& offset_check =
        add_check(usb, "block_offset", passed_if(area_end <= MAX_IMAGE_SIZE));
    put_text(offset_check.expected, "block_offset x 2048 + payload_size at most 131072");
    put_text(offset_check.found, "%u x 2048 + %u = %llu", block_offset, payload_size,
             static_cast<unsigned long long>(area_end));

    // The payload ends the file, or one cipher block follows it.
    const bool trailing_block =
        file.length_known && file.length == payload_end + CIPHER_BLOCK_SIZE;
    // A length that is not known fails. For a payload of 1024 bytes the lengths that pass are 3072
    // and 3080.
    const bool ends_right = file.length_known && (file.length == payload_end || trailing_block);
    report_check& length_check = add_check(usb, "file_length", passed_if(ends_right));
    put_text(length_check.expected, "%llu bytes (2048 + payload_size), or %llu with one "
                                    "trailing cipher block",
             static_cast<unsigned long long>(payload_end),
             static_cast<unsigned long long>(payload_end + CIPHER_BLOCK_SIZE));
    if (file.length_known)
        put_text(length_check.found, "%llu bytes", static_cast<unsigned long long>(file.length));
    else
        put_text(length_check.found, "more than %zu bytes", file.held);
    if (trailing_block)
        put_text(length_check.note, "one 8-byte cipher block follows the payload; "
                                    "payload_size and payload_crc do not count it");

    // The payload's CRC, after deciphering: only with a usable size, the
    // whole payload in the file, the key in the table and the table read.
    report_check& crc_check = add_check(usb, "payload_crc", CHECK_NOT_CHECKED);
    // The result stays CHECK_NOT_CHECKED through the early return below and is replaced only once
    // a CRC has been computed.
    put_text(crc_check.found, "0x%08x", payload_crc);
    const char* not_deciphered = nullptr;
    // The first reason that applies is the one reported. When none does, the size fits the buffer,
    // the file holds the whole payload, the key index is in range and keys is not null; the lines
    // after the return need all four.
    if (!size_usable)
        not_deciphered = "payload_size is not usable";
    else if (file.held < payload_end)
        not_deciphered = "the file ends before the payload does";
    else if (!key_in_table)
        not_deciphered = "key_index names no key of the table";
    else if (keys == nullptr)
        not_deciphered = "no usable key table";
    if (not_deciphered != nullptr) {
        put_text(crc_check.expected, "the CRC-32 of the deciphered payload");
        put_text(crc_check.note, "not checked: %s", not_deciphered);
        put_text(image.note, "not deciphered: %s", not_deciphered);
        return;
    }
    // Copied because the deciphering overwrites its buffer, while the file's bytes are read-only
    // here.
    std::memcpy(payload, file.bytes + USB_HEADER_SIZE, payload_size);
    // Uses the start value from the header, not the constant chain_iv, so a changed start value
    // shows up in the payload's CRC as well.
    decipher_chain(payload, payload_size, keys->key[key_index], chain_start);
    const uint32_t computed = crc32_buffer(payload, payload_size);
    crc_check.result = passed_if(computed == payload_crc);
    // Expected is the CRC computed here; found, set above, is the one stored in the header.
    put_text(crc_check.expected, "0x%08x", computed);
    put_text(crc_check.note, "CRC-32 of the payload deciphered with key %u", key_index);

    // The deciphered boot image, unless it is not what was enciphered:
    // then its words would be noise.
    if (computed != payload_crc) {
        put_text(image.note, "not shown: the deciphered payload does not match payload_crc "
                             "(another key table, or a damaged payload or header)");
        return;
    }
    check_boot_image(payload, payload_size, payload_size, true, IMAGE_IN_USB_PAYLOAD, image);
}
