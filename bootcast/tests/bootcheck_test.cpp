// bootcheck as a user runs it: images made by the test build of bootcast,
// read back by test builds of bootcheck started as child processes, with
// both report forms checked (the JSON one through Python's json module).

#include "child_process.h"
#include "sample_bytes.h"
#include "scratch_dir.h"
#include "test_programs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <ostream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using names = std::set<std::string>;

// The checks that the text report shows as failed.
names failed_checks(const std::string& report)
{
    // The mark begins with a line feed, so only a report line that starts with FAILED counts. The
    // check's name runs from the end of the mark to the next space. Being a set, the result holds
    // a name once even if two sections fail a check of that name.
    names failed;
    const std::string mark = "\n  FAILED  ";
    for (size_t at = report.find(mark); at != std::string::npos; at = report.find(mark, at + 1)) {
        const size_t start = at + mark.size();
        failed.insert(report.substr(start, report.find(' ', start) - start));
    }
    return failed;
}

// Joins the names with single spaces. A set is walked in sorted order, which is what lets
// expect_failed compare this text with Python's sorted list. An empty set gives an empty text.
std::string joined(const names& set)
{
    std::string text;
    for (const std::string& name : set)
        text += (text.empty() ? "" : " ") + name;
    return text;
}

// Base of all the tests here: it makes an image with bootcast, runs bootcheck on it and reads the
// JSON report through Python. The helpers pass data along as files in the scratch directory under
// fixed names (in.bin, image.bin, report.json), so a second call within a test overwrites what the
// first one left.
class Bootcheck : public ScratchDirTest {
protected:
    // The image bootcast makes from an input of input_length varied bytes,
    // in the mode of the option; left in image.bin.
    std::vector<uint8_t> make_image(const char* mode, size_t input_length)
    {
        write_file(at("in.bin"), sample_bytes(input_length, 1234));
        const program_result r =
            run_program(BOOTCAST_TESTKEYS_PROGRAM, {mode, "in.bin", "image.bin"}, dir);
        // EXPECT rather than ASSERT, because the ASSERT macros return without a value and this
        // function has one to return. After a failure here the test goes on with whatever
        // image.bin holds.
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        return read_file(at("image.bin"));
    }

    // Runs in the scratch directory, so a relative name in args is looked up there. The default
    // program is the build whose built-in key table exists; the tests without a table pass the
    // other build.
    program_result bootcheck(const std::vector<std::string>& args,
                             const char* program = BOOTCHECK_TESTKEYS_PROGRAM)
    {
        return run_program(program, args, dir);
    }

    // Runs Python on a JSON report: "check" passes it through
    // python3 -m json.tool; anything else is an expression of the parsed
    // object d whose value is printed. Returns what Python printed, or
    // "python failed: " and its error when it did not accept the report.
    // No shell: the report's path is an argument of its own, whatever it
    // holds.
    std::string python(const std::string& json, const std::string& expression)
    {
        // The report goes through a file because json.tool and the script both take a path. Mode
        // "wb" empties the report of an earlier call, and the stream is closed before Python
        // starts so that all bytes are there to read.
        const std::string file = at("report.json");
        FILE* out = std::fopen(file.c_str(), "wb");
        std::fwrite(json.data(), 1, json.size(), out);
        std::fclose(out);
        // The expression is pasted between the parentheses of print, so a comma-separated list
        // prints its values with a space between them: d["verdict"], d["exit_status"] prints as
        // "passed 0". The path reaches the script as sys.argv[1], apart from the code.
        const std::vector<std::string> command =
            expression == "check"
                ? std::vector<std::string>{"python3", "-m", "json.tool", file}
                : std::vector<std::string>{"python3", "-c",
                                           "import json, sys; d = json.load(open(sys.argv[1], "
                                           "encoding=\"utf-8\")); print(" + expression + ")",
                                           file};
        const program_result r = run_command(command, dir);
        // The error is returned as text, so the caller's comparison fails and shows Python's own
        // message.
        if (r.status != 0)
            return "python failed: " + r.err;
        if (expression == "check")
            return "parsed";
        // print ends its output with one line feed, which is taken off so that expected values can
        // be written without it.
        std::string printed = r.out;
        if (!printed.empty() && printed.back() == '\n')
            printed.pop_back();
        return printed;
    }

    // Checks image.bin: exactly the checks in failed fail, in both
    // reports, and the status says whether any did.
    void expect_failed(const names& failed)
    {
        // bootcheck runs twice on the same file, once for each report form. Only the text run's
        // exit status is compared: 0 for an empty set and 1 otherwise, so a run that ends with 2
        // does not pass as either.
        const program_result r = bootcheck({at("image.bin")});
        EXPECT_EQ(r.status, failed.empty() ? 0 : 1) << r.out;
        EXPECT_EQ(failed_checks(r.out), failed) << r.out;
        const program_result json = bootcheck({"--json", at("image.bin")});
        // Sorted on the Python side, so the order in which the report lists its failures does not
        // matter.
        EXPECT_EQ(python(json.out, "\" \".join(sorted(d[\"failed\"]))"), joined(failed));
    }
};

// Every mode and a table of input lengths, through bootcast and back.
struct round_trip_case {
    // The bootcast option that selects the mode; "-pd" is the one that makes a USB image.
    const char* mode;
    // Counts from the start of the image, boot header included, so 128 is a header with no body.
    size_t input_length;
    // The number expected in the boot_mode field of the header. For "-pd" that is the header
    // inside the deciphered payload.
    uint32_t boot_mode;
    // The input length rounded up to whole 512-byte blocks: 129 gives 512, and 1000 gives 1024.
    uint32_t image_length;
};

// GoogleTest finds this overload by the type of its argument and uses it to name the parameter in
// failure messages, instead of dumping the bytes of the struct. The PrintTo functions further down
// serve the same end.
void PrintTo(const round_trip_case& c, std::ostream* os)
{
    *os << c.mode << " " << c.input_length << " bytes";
}

// Joins the helpers of Bootcheck with a parameter, so that each entry of the table below runs as a
// test of its own. The other parameterised fixtures are built the same way.
class RoundTrip : public Bootcheck, public testing::WithParamInterface<round_trip_case> {};

// Makes one image and expects both report forms to pass it, with the sections that belong to its
// kind and no others.
TEST_P(RoundTrip, EveryCheckPasses)
{
    const round_trip_case& c = GetParam();
    // The returned bytes are not needed; the call is made for the image.bin it leaves behind.
    make_image(c.mode, c.input_length);
    const program_result text = bootcheck({at("image.bin")}); // an absolute path
    EXPECT_EQ(text.status, 0) << text.out;
    EXPECT_EQ(text.err, "");
    // The number after "all" is left out because it differs between the kinds of image.
    EXPECT_NE(text.out.find("\nResult: passed, all "), std::string::npos) << text.out;

    // The sections of the kind, and the key table only where it is used.
    const bool usb = std::string(c.mode) == "-pd";
    // Each title is searched with the line feeds around it. Without the closing one, "Boot header"
    // would also match the title "Boot header of the deciphered payload" and the USB cases would
    // fail.
    EXPECT_EQ(text.out.find("\nBoot header\n") != std::string::npos, !usb) << text.out;
    EXPECT_EQ(text.out.find("\nUSB block header\n") != std::string::npos, usb) << text.out;
    EXPECT_EQ(text.out.find("\nBoot header of the deciphered payload\n") != std::string::npos,
              usb);
    EXPECT_EQ(text.out.find("Words where"), std::string::npos) << text.out;
    if (usb)
        EXPECT_NE(text.out.find("\nKey table: " + std::string(TEST_KEY_TABLE) + "\n\n"),
                  std::string::npos)
            << text.out;
    else
        EXPECT_EQ(text.out.find("Key table"), std::string::npos) << text.out;

    const program_result json = bootcheck({"--json", at("image.bin")});
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(python(json.out, "check"), "parsed");
    // The second value is the set of results over both sections. It has to be exactly ['ok'], so a
    // check that was left out shows up here just as a failed one does.
    EXPECT_EQ(python(json.out, "sorted(k for k in (\"usb_header\", \"image\", \"found\") "
                               "if k in d), sorted(set(c[\"result\"] for s in (\"usb_header\", "
                               "\"image\") if s in d for c in d[s][\"checks\"].values()))"),
              usb ? "['image', 'usb_header'] ['ok']" : "['image'] ['ok']");
    // Python prints the five values with spaces between them, so a "-p" image from 129 bytes has
    // to give "passed 0 [] 10 512".
    EXPECT_EQ(python(json.out, "d[\"verdict\"], d[\"exit_status\"], d[\"failed\"], "
                               "d[\"image\"][\"fields\"][\"boot_mode\"][\"value\"], "
                               "d[\"image\"][\"fields\"][\"image_length\"][\"value\"]"),
              "passed 0 [] " + std::to_string(c.boot_mode) + " " +
                  std::to_string(c.image_length));
}

// The lengths sit at the edges: the header alone, one byte of body, exactly one 512-byte block, a
// length that needs fill, and the largest image of 131072 bytes.
INSTANTIATE_TEST_SUITE_P(
    Modes, RoundTrip,
    testing::Values(round_trip_case{"-p", 128, 10, 512}, round_trip_case{"-p", 129, 10, 512},
                    round_trip_case{"-p", 512, 10, 512}, round_trip_case{"-p", 1000, 10, 1024},
                    round_trip_case{"-p", 131072, 10, 131072},
                    round_trip_case{"-pc", 128, 11, 512}, round_trip_case{"-pc", 129, 11, 512},
                    round_trip_case{"-pc", 512, 11, 512}, round_trip_case{"-pc", 1000, 11, 1024},
                    round_trip_case{"-pc", 131072, 11, 131072},
                    round_trip_case{"-pd", 128, 0, 512}, round_trip_case{"-pd", 129, 0, 512},
                    round_trip_case{"-pd", 512, 0, 512}, round_trip_case{"-pd", 1000, 0, 1024},
                    round_trip_case{"-pd", 131072, 0, 131072}));

// One byte of a good image changed: the checks that see it fail, and only
// they. Images from an input of 1000 bytes: 1024 bytes, fill from 1000 on;
// the USB image is the block header and 1024 bytes of ciphertext.
struct corruption_case {
    // Also becomes the last part of the test's name, so it must be unique in the table and made of
    // letters, digits or underscores only.
    const char* what;
    const char* mode;
    size_t offset;
    // Must not be 0, which would leave the image as it was.
    uint8_t flip; // XORed into the byte
    // The complete list: a check that fails without being named here fails the test too.
    names failed;
};

void PrintTo(const corruption_case& c, std::ostream* os)
{
    *os << c.what;
}

class Corruption : public Bootcheck, public testing::WithParamInterface<corruption_case> {};

TEST_P(Corruption, NamesTheChecksThatSeeIt)
{
    const corruption_case& c = GetParam();
    std::vector<uint8_t> image = make_image(c.mode, 1000);
    // An offset past the end stops the test here, before the next line would write outside the
    // vector.
    ASSERT_LT(c.offset, image.size());
    image[c.offset] ^= c.flip;
    write_file(at("image.bin"), image);
    // Reads image.bin again, so the changed bytes have to be written back before this call.
    expect_failed(c.failed);
}

// In the USB cases a failed check can keep others from being made. UsbPayloadSizeSecondByte turns
// 1024 into 1280: a usable size, but the file ends before 2048 + 1280 = 3328, so payload_crc is
// not checked and is absent from the list. UsbPayloadSizeLowByte gives 1025, which is no multiple
// of 8 and does not match the file either. UsbBlockOffset adds 64 to the offset, which puts the
// end of the payload at 131072 + 1024 or beyond.
INSTANTIATE_TEST_SUITE_P(
    Bytes, Corruption,
    testing::Values(
        corruption_case{"CrcMagic", "-pc", 0x05, 0x01, {"magic", "header_crc"}},
        corruption_case{"PlainMagic", "-p", 0x07, 0x80, {"magic"}},
        // Not 10 or 11 any more: the CRCs of an unknown mode are not checked.
        corruption_case{"CrcBootMode", "-pc", 0x1C, 0x40, {"boot_mode"}},
        corruption_case{"PlainBootMode", "-p", 0x1F, 0x01, {"boot_mode"}},
        // 1025: no multiple of 512, and not the file's length.
        corruption_case{"CrcLengthLowByte", "-pc", 0x20, 0x01,
                        {"image_length", "stored_length", "header_crc"}},
        // 3072: a possible length, but not the file's.
        corruption_case{"PlainLengthSecondByte", "-p", 0x21, 0x08, {"stored_length"}},
        corruption_case{"ImageCrc", "-pc", 0x08, 0x10, {"image_crc", "header_crc"}},
        corruption_case{"HeaderCrc", "-pc", 0x6F, 0x01, {"header_crc"}},
        corruption_case{"CrcZeroWord", "-pc", 0x2C, 0x01, {"zero_word", "header_crc"}},
        corruption_case{"CrcBuildTime", "-pc", 0x28, 0x01, {"header_crc"}},
        corruption_case{"CrcBody", "-pc", 200, 0x01, {"image_crc"}},
        corruption_case{"CrcFill", "-pc", 1023, 0x01, {"image_crc"}},
        // Without CRCs a changed body or fill byte is an image like any other.
        corruption_case{"PlainBody", "-p", 200, 0x01, {}},
        corruption_case{"PlainFill", "-p", 1010, 0x01, {}},
        corruption_case{"UsbTagFirstByte", "-pd", 0x00, 0x10, {"tag"}},
        corruption_case{"UsbTagLastByte", "-pd", 0x03, 0x01, {"tag"}},
        corruption_case{"UsbBlockOffset", "-pd", 0x04, 0x40, {"block_offset"}},
        // Key 64 is not in the table: nothing to decipher with.
        corruption_case{"UsbKeyIndex", "-pd", 0x08, 0x40, {"key_index"}},
        corruption_case{"UsbChainStart", "-pd", 0x0C, 0x01, {"chain_iv", "payload_crc"}},
        corruption_case{"UsbPayloadCrc", "-pd", 0x16, 0x01, {"payload_crc"}},
        corruption_case{"UsbPayloadSizeLowByte", "-pd", 0x18, 0x01,
                        {"payload_size", "file_length"}},
        corruption_case{"UsbPayloadSizeSecondByte", "-pd", 0x19, 0x01, {"file_length"}},
        corruption_case{"UsbReservedWord", "-pd", 0x100, 0x01, {"reserved_words"}},
        corruption_case{"UsbPayloadHeader", "-pd", 2048 + 0x05, 0x01, {"payload_crc"}},
        corruption_case{"UsbPayloadBody", "-pd", 2048 + 600, 0x01, {"payload_crc"}},
        corruption_case{"UsbPayloadFill", "-pd", 2048 + 1020, 0x01, {"payload_crc"}}),
    [](const testing::TestParamInfo<corruption_case>& info) {
        // GoogleTest takes the string returned here as the suffix of the test's name, where it
        // would otherwise put a running number.
        return std::string(info.param.what);
    });

// Truncated and extended files: a good image cut to, or extended (by 0xAB
// bytes) to, a length.
struct length_case {
    const char* what;
    const char* mode;
    // The length of the file after the change; the image as made has 1024 bytes, or 3072 in USB
    // mode.
    size_t length;
    names failed;
};

void PrintTo(const length_case& c, std::ostream* os)
{
    *os << c.what;
}

class FileLength : public Bootcheck, public testing::WithParamInterface<length_case> {};

TEST_P(FileLength, OnlyTheImagesOwnLengthPasses)
{
    const length_case& c = GetParam();
    std::vector<uint8_t> image = make_image(c.mode, 1000);
    // One call serves both directions: a smaller length cuts the image, a larger one adds 0xAB
    // bytes. The pad differs from the 0x55 used as fill, so added bytes cannot pass for fill.
    image.resize(c.length, 0xAB);
    write_file(at("image.bin"), image);
    expect_failed(c.failed);
}

// CrcOneByteLong fails stored_length alone, as the image's CRC does not take in the byte after
// image_length. UsbOneCipherBlockShort is 3072 - 8 = 3064 bytes: the payload is incomplete, so its
// CRC is not checked rather than failed. UsbTwoCipherBlocksLong is 3072 + 16; one extra block of 8
// bytes would have passed.
INSTANTIATE_TEST_SUITE_P(
    Lengths, FileLength,
    testing::Values(length_case{"CrcOneByteShort", "-pc", 1023, {"stored_length", "image_crc"}},
                    length_case{"CrcOneByteLong", "-pc", 1025, {"stored_length"}},
                    length_case{"CrcInsideTheHeader", "-pc", 100, {"stored_length"}},
                    length_case{"PlainOneBlockShort", "-p", 512, {"stored_length"}},
                    length_case{"UsbOneCipherBlockShort", "-pd", 3064, {"file_length"}},
                    length_case{"UsbInsideTheBlockHeader", "-pd", 1000, {"file_length"}},
                    length_case{"UsbOneByteLong", "-pd", 3073, {"file_length"}},
                    length_case{"UsbTwoCipherBlocksLong", "-pd", 3088, {"file_length"}}),
    [](const testing::TestParamInfo<length_case>& info) { return std::string(info.param.what); });

// What the text report tells about a changed image: the decoded fields,
// each check's expectation and finding, and the count in the result line.
// The image is made from an input of 1000 bytes, cut or extended (by 0xAB
// bytes) to a length, then bytes are set.
struct told_case {
    const char* what;
    const char* mode;
    size_t length; // 0: as made
    // Pairs of an offset and the value to store there. These are final values, unlike the XOR
    // masks of corruption_case.
    std::vector<std::pair<size_t, uint8_t>> bytes;
    // Compared as a complete set by expect_failed, while shown only has to be contained in the
    // report.
    names failed;
    std::vector<std::string> shown; // texts of the report, whole lines where they start with \n
};

void PrintTo(const told_case& c, std::ostream* os)
{
    *os << c.what;
}

class Told : public Bootcheck, public testing::WithParamInterface<told_case> {};

TEST_P(Told, ReportShowsWhatWasFound)
{
    const told_case& c = GetParam();
    // The length is changed before the bytes are set, so offsets refer to the final file and a set
    // byte cannot be cut off again.
    std::vector<uint8_t> image = make_image(c.mode, 1000);
    if (c.length != 0)
        image.resize(c.length, 0xAB);
    // at() throws when an offset lies past the chosen length, so a wrong table entry fails its
    // test instead of writing outside the image.
    for (const auto& [offset, value] : c.bytes)
        image.at(offset) = value;
    write_file(at("image.bin"), image);
    expect_failed(c.failed);
    const program_result r = bootcheck({at("image.bin")});
    // Each text is searched on its own, so the order of the entries in shown is not checked. A
    // failure prints the text together with the whole report.
    for (const std::string& text : c.shown)
        EXPECT_NE(r.out.find(text), std::string::npos) << text << "\nin\n" << r.out;
}

// The count in the result line tells how far the work went. The block header has 8 checks, and the
// boot image inside the payload is checked only after the payload's CRC has matched:
// UsbReservedWordSeven still gets there and counts 13, while a wrong key stops at 8.
// UsbPayloadSizeZero passes file_length because 2048 + 0 is the file's length. CrcMagicWithABlank
// sets the first stored byte, which is the low byte of the little-endian word, so the text form
// begins with \x20.
INSTANTIATE_TEST_SUITE_P(
    Images, Told,
    testing::Values(
        told_case{"UsbReservedWordSeven", "-pd", 0, {{0x1C, 1}}, {"reserved_words"},
                  {"\n  FAILED  reserved_words  expected words 7 to 511 all 0, found word 7 "
                   "(byte 0x01c) is 0x00000001\n",
                   "\nResult: failed: reserved_words (1 of 13 checks)\n"}},
        told_case{"UsbKeyIndexFive", "-pd", 0, {{0x08, 5}}, {"payload_crc"},
                  {"\n  0x008  key_index      0x00000005  key 5 of the key table\n",
                   "\n  ok      key_index       5\n",
                   " (CRC-32 of the payload deciphered with key 5)\n",
                   "\n  (not shown: the deciphered payload does not match payload_crc (another "
                   "key table, or a damaged payload or header))\n",
                   "\nResult: failed: payload_crc (1 of 8 checks)\n"}},
        told_case{"UsbChainIvSecondWord", "-pd", 0, {{0x10, 0xD2 ^ 0xFF}},
                  {"chain_iv", "payload_crc"},
                  {"\n  0x010  chain_iv_1     0x5a0be62d  chain start value, second word\n",
                   "\n  FAILED  chain_iv        expected 0x3c9d1f47 0x5a0be6d2, found 0x3c9d1f47 "
                   "0x5a0be62d\n",
                   "\nResult: failed: chain_iv, payload_crc (2 of 8 checks)\n"}},
        // Nothing to decipher: the payload's CRC is not checked, not failed.
        told_case{"UsbPayloadSizeZero", "-pd", 2048, {{0x18, 0}, {0x19, 0}}, {"payload_size"},
                  {"\n  0x018  payload_size   0x00000000  0 bytes\n",
                   "\n  FAILED  payload_size    expected a multiple of 8 within 8..131072, found "
                   "0 bytes\n",
                   "\n  ok      file_length     2048 bytes\n",
                   "\n  --      payload_crc     (not checked: payload_size is not usable)\n",
                   "\nResult: failed: payload_size (1 of 8 checks)\n"}},
        told_case{"UsbBlockHeaderAlone", "-pd", 2048, {}, {"file_length"},
                  {"\n  0x000  tag            0xe6000010\n",
                   "\n  0x018  payload_size   0x00000400  1024 bytes\n",
                   "\n  FAILED  file_length     expected 3072 bytes (2048 + payload_size), or "
                   "3080 with one trailing cipher block, found 2048 bytes\n",
                   "\n  --      payload_crc     (not checked: the file ends before the payload "
                   "does)\n",
                   "\n  (not deciphered: the file ends before the payload does)\n",
                   "\nResult: failed: file_length (1 of 8 checks)\n"}},
        told_case{"UsbTrailingBlockAndDamagedTag", "-pd", 3080, {{0x00, 0x11}}, {"tag"},
                  {"\nKind: USB boot image (2048-byte block header, enciphered boot image)\n",
                   "\n  FAILED  tag             expected 0xe6000010, found 0xe6000011\n",
                   "\n  ok      file_length     3080 bytes (one 8-byte cipher block follows "
                   "the payload; payload_size and payload_crc do not count it)\n",
                   "\n  ok      payload_crc     0x"}},
        told_case{"CrcHeaderAlone", "-pc", 128, {}, {"stored_length", "image_crc"},
                  {", 128 bytes\nKind: boot image (128-byte "
                   "boot header)\n\nBoot header\n  0x004  magic          0x41676d69  imgA\n"
                   "  0x008  image_crc      0x",
                   "\n  0x01c  boot_mode      0x0000000b  11, CRC check\n"
                   "  0x020  image_length   0x00000400  1024 bytes\n  0x028  build_time     0x",
                   " UTC\n  0x02c  zero_word      0x00000000\n  0x06c  header_crc     0x",
                   "\n  0x080  fill           0x00000000  no 0x55 bytes at the end of the image\n",
                   "\n  FAILED  stored_length   expected a file of 1024 bytes (image_length), "
                   "found a file of 128 bytes\n",
                   "\n  FAILED  image_crc       expected 0x00000000, found 0x",
                   " (CRC-32 of no bytes: the image ends with its header)\n",
                   "\n  ok      header_crc      0x",
                   "\nResult: failed: stored_length, image_crc (2 of 7 checks)\n"}},
        told_case{"CrcMagicWithABlank", "-pc", 0, {{0x04, 0x20}}, {"magic", "header_crc"},
                  {"\n  0x004  magic          0x41676d20  \\x20mgA\n",
                   "\n  FAILED  magic           expected 0x41676d69 (imgA), found 0x41676d20 "
                   "(\\x20mgA)\n"}},
        told_case{"CrcFillAfterAThousandBytes", "-pc", 0, {}, {},
                  {"\n  0x3e8  fill           0x00000018  24 bytes of 0x55 at 0x3e8 to 0x3ff: "
                   "fill up to image_length, or the image's own bytes (the two look the same)\n",
                   "\n  ok      image_crc       0x",
                   "\nResult: passed, all 7 checks\n"}}),
    [](const testing::TestParamInfo<told_case>& info) { return std::string(info.param.what); });

// Accepts exactly 8 bytes after the payload, whatever they hold: the status is 0 and the report
// mentions the extra block.
TEST_F(Bootcheck, OneTrailingCipherBlockIsAcceptedAndShown)
{
    std::vector<uint8_t> image = make_image("-pd", 1000);
    image.resize(image.size() + 8, 0xAB);
    write_file(at("image.bin"), image);
    const program_result r = bootcheck({at("image.bin")});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("ok      file_length     3080 bytes (one 8-byte cipher block follows "
                         "the payload; payload_size and payload_crc do not count it)"),
              std::string::npos)
        << r.out;
}

// The key table: a wrong one, none at the built-in path, one from -k.
TEST_F(Bootcheck, WrongKeyTableFailsThePayloadCrcAndShowsNoFields)
{
    // The table has the right size of 1024 bytes, 64 keys of 16 bytes, so it is accepted and only
    // the deciphered result shows that its keys are wrong.
    make_image("-pd", 1000);
    write_file(at("wrong-keys.bin"), sample_bytes(1024, 77));
    const std::vector<std::string> args = {"-k", at("wrong-keys.bin"), at("image.bin")};
    const program_result r = bootcheck(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(failed_checks(r.out), names{"payload_crc"}) << r.out;
    // The word would appear if the deciphered noise were decoded as a boot header.
    EXPECT_EQ(r.out.find("magic"), std::string::npos) << "no fields of the noise: " << r.out;
    // The same arguments with --json in front, so both forms judge the same image with the same
    // table.
    std::vector<std::string> json_args = {"--json"};
    json_args.insert(json_args.end(), args.begin(), args.end());
    // Both lengths have to be 0: the image section exists but holds neither fields nor checks.
    EXPECT_EQ(python(bootcheck(json_args).out,
                     "d[\"failed\"], len(d[\"image\"][\"fields\"]), len(d[\"image\"][\"checks\"])"),
              "['payload_crc'] 0 0");
}

TEST_F(Bootcheck, WithoutKeyTableItCannotTell)
{
    // The image is made with the test table, then checked by a build whose built-in path leads to
    // no table. A check that could not be made gives status 2 and does not count as failed.
    make_image("-pd", 1000);
    const program_result r = bootcheck({at("image.bin")}, BOOTCHECK_NOKEYS_PROGRAM);
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_EQ(failed_checks(r.out), names{});
    // rfind with position 0 can only match at the start of the text, so this tests for a prefix.
    EXPECT_EQ(r.err.rfind("bootcheck: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(BOOTCAST_NOKEYS_TABLE), std::string::npos) << r.err;
    // The first line feed has to be the last character, which proves that the message is a single
    // line.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    EXPECT_NE(r.out.find("\nResult: cannot tell, not checked: payload_crc (1 of 8 checks)\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\nKey table: " + std::string(BOOTCAST_NOKEYS_TABLE) +
                         " (not usable: Can't open the key table " + BOOTCAST_NOKEYS_TABLE +
                         ": No such file or directory (expected the boot ROM's TEA key table "
                         "there, exactly 1024 bytes))\n\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(python(bootcheck({"--json", at("image.bin")}, BOOTCHECK_NOKEYS_PROGRAM).out,
                     "d[\"verdict\"], d[\"exit_status\"], d[\"not_checked\"], d[\"failed\"]"),
              "cannot_tell 2 ['payload_crc'] []");

    // What fails without the table still fails.
    std::vector<uint8_t> image = read_file(at("image.bin"));
    // Flips one bit of the tag. The tag check needs no key, and its failure takes precedence over
    // the check that could not be made: the status becomes 1 instead of 2.
    image[0] ^= 1;
    write_file(at("image.bin"), image);
    const program_result bad_tag = bootcheck({at("image.bin")}, BOOTCHECK_NOKEYS_PROGRAM);
    EXPECT_EQ(bad_tag.status, 1);
    EXPECT_EQ(failed_checks(bad_tag.out), names{"tag"});
}

TEST_F(Bootcheck, KeyTableFromTheCommandLine)
{
    // The build without a table of its own shows that the option's table is really used; the other
    // build would pass even if the option were ignored.
    make_image("-pd", 1000);
    const program_result good =
        bootcheck({"--key-table", TEST_KEY_TABLE, at("image.bin")}, BOOTCHECK_NOKEYS_PROGRAM);
    EXPECT_EQ(good.status, 0) << good.out << good.err;

    // One byte short of 1024. The image itself is good, so the status of 2 comes from the table
    // alone. The option also stands after the image name here, which has to work as well.
    write_file(at("short-keys.bin"), sample_bytes(1023, 5));
    const program_result short_table = bootcheck({at("image.bin"), "-k", at("short-keys.bin")});
    EXPECT_EQ(short_table.status, 2);
    EXPECT_NE(short_table.err.find(at("short-keys.bin") + " holds 1023 bytes"), std::string::npos)
        << short_table.err;
}

TEST_F(Bootcheck, BootImagesNeedNoKeyTable)
{
    // Neither the -k file nor the built-in table exists, yet the run passes and prints no error: a
    // table is not asked for unless the image is a USB image.
    make_image("-pc", 1000);
    const program_result r =
        bootcheck({"-k", at("no-such-file"), at("image.bin")}, BOOTCHECK_NOKEYS_PROGRAM);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

// Files that hold no image: named as unrecognised, with what was found.
struct other_file_case {
    const char* what;
    // The whole content of the file, written as it stands without bootcast.
    std::vector<uint8_t> bytes;
    // Part of the report that has to name what was read. It is null-terminated text, searched for
    // anywhere in the output.
    const char* found;
};

void PrintTo(const other_file_case& c, std::ostream* os)
{
    *os << c.what;
}

class OtherFile : public Bootcheck, public testing::WithParamInterface<other_file_case> {};

TEST_P(OtherFile, IsUnrecognised)
{
    write_file(at("file.bin"), GetParam().bytes);
    // An unrecognised file counts as a failed check called kind, with status 1 and nothing on
    // standard error, unlike a file that cannot be read.
    const program_result r = bootcheck({at("file.bin")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(failed_checks(r.out), names{"kind"}) << r.out;
    EXPECT_NE(r.out.find(GetParam().found), std::string::npos) << r.out;
    EXPECT_EQ(python(bootcheck({"--json", at("file.bin")}).out, "d[\"kind\"], d[\"failed\"]"),
              "unrecognised ['kind']");
}

// The lengths decide which words can be reported. Three bytes hold no full word, four hold only
// the one at 0x00, and 40 reach past the word at 0x1c, which ends at byte 32.
INSTANTIATE_TEST_SUITE_P(
    Files, OtherFile,
    testing::Values(
        other_file_case{"Empty", {}, "found a file of 0 bytes, too short to hold a header word"},
        other_file_case{"ThreeBytes", {1, 2, 3}, "a file of 3 bytes"},
        other_file_case{"FourBytes", std::vector<uint8_t>(4, 'x'),
                        "\n  0x000  word_0x00      0x78787878  a USB boot image has its tag "
                        "0xe6000010 here\n\n  FAILED  kind            expected a boot image "
                        "(magic 0x41676d69 at 0x04, boot_mode 10 or 11 at 0x1c) or a USB boot "
                        "image (tag 0xe6000010 at 0x00), found 0x78787878 at 0x00\n"},
        other_file_case{"Text", std::vector<uint8_t>(40, 'x'),
                        "0x78787878 at 0x00, 0x78787878 at 0x04, 0x78787878 at 0x1c"},
        other_file_case{"Zeros", std::vector<uint8_t>(4096, 0), "0x00000000 at 0x1c"},
        other_file_case{"Noise", sample_bytes(3000, 4321), "FAILED  kind"}),
    [](const testing::TestParamInfo<other_file_case>& info) {
        return std::string(info.param.what);
    });

// A good image at the start of a sparse file of 1 TiB: measured, not read.
TEST_F(Bootcheck, HugeFileIsNotReadInFull)
{
    make_image("-pc", 1000);
    // Growing the file this way writes no data; the new part is a hole that reads as zeros. The
    // shift is made in the 64-bit off64_t because 1 << 40 does not fit an int.
    ASSERT_EQ(truncate64(at("image.bin").c_str(), static_cast<off64_t>(1) << 40), 0);
    const auto start = std::chrono::steady_clock::now();
    const program_result r = bootcheck({at("image.bin")});
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
    // A loose limit that only a full read would break: getting through 1 TiB in 60 seconds would
    // take about 17 GiB per second.
    EXPECT_LT(seconds, 60);
    EXPECT_EQ(r.status, 1);
    // image_crc has to pass still, as it depends on the first 1024 bytes and not on the length of
    // the file.
    EXPECT_EQ(failed_checks(r.out), names{"stored_length"}) << r.out;
    EXPECT_NE(r.out.find("found a file of 1099511627776 bytes"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.rfind("File: " + at("image.bin") + ", 1099511627776 bytes\n", 0), 0u)
        << r.out;
    // The length is known exactly, so the key for an open-ended length must be absent from the
    // report.
    EXPECT_EQ(python(bootcheck({"--json", at("image.bin")}).out,
                     "d[\"file_length\"], \"file_length_more_than\" in d, d[\"failed\"]"),
              "1099511627776 False ['stored_length']");
}

// A stream without end: read as far as any image goes, its length unknown.
TEST_F(Bootcheck, EndlessStreamHasNoLength)
{
    // /dev/zero never ends, so the run returns only because bootcheck stops reading by itself. The
    // limit of 133128 equals 2048 + 131072 + 8: block header, largest payload and one trailing
    // cipher block.
    const program_result r = bootcheck({"--json", "/dev/zero"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("\n  \"file_length\": null,\n"), std::string::npos) << r.out;
    // JSON null arrives in Python as None, and the number read appears under a key of its own.
    EXPECT_EQ(python(r.out, "d[\"file_length\"], d[\"file_length_more_than\"], d[\"kind\"]"),
              "None 133128 unrecognised");
}

// A pipe that carries more than bootcheck reads of a stream (133128 bytes):
// the stream's length is only known to be more than that, so a header that
// claims one byte more is not taken as matching it.
TEST_F(Bootcheck, PipePastTheReadLimitFailsStoredLength)
{
    std::vector<uint8_t> image = make_image("-p", 1000);
    // One more than the 133128 bytes that are read. Taking the bytes read plus one for the real
    // length would make this claim look right.
    const uint32_t claimed = 133129;
    // Writes the claim into image_length, low byte first: 133129 is 0x00020809, stored as 09 08 02
    // 00.
    for (size_t index = 0; index < 4; ++index)
        image.at(0x20 + index) = static_cast<uint8_t>(claimed >> (8 * index));
    // Longer than the read limit, so bootcheck has stopped reading before the writer runs out of
    // bytes.
    image.resize(200000, 0x55);
    const std::string pipe = at("pipe");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // bootcheck stops reading early: the writer is told so by EPIPE.
    struct sigaction ignore = {};
    // Keeps the earlier handling of SIGPIPE, which belongs to the whole test process, so that it
    // can be put back after both runs. With the default handling the signal would end the test
    // program itself.
    struct sigaction previous = {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGPIPE, &ignore, &previous), 0);
    // Runs bootcheck once with a writer feeding the pipe. Bytes read from a pipe are gone, so each
    // report form needs a writer of its own.
    const auto through_pipe = [&](const std::vector<std::string>& args) {
        // The writer needs its own thread because opening a pipe for writing blocks until a reader
        // opens it, and the reader is the child process started below. Were bootcheck never to
        // open the pipe, the join would not return.
        std::thread writer([&] {
            const int fd = open(pipe.c_str(), O_WRONLY | O_CLOEXEC);
            for (size_t done = 0; fd >= 0 && done < image.size();) {
                // A write to a pipe may take only part of the data, so the loop goes on from the
                // count it reports.
                const ssize_t count = write(fd, image.data() + done, image.size() - done);
                // Ends the loop once bootcheck has closed its end, which is expected here and not
                // treated as an error.
                if (count <= 0)
                    break;
                done += static_cast<size_t>(count);
            }
            if (fd >= 0)
                close(fd);
        });
        program_result r = bootcheck(args);
        // Joined before returning, because the writer uses image and pipe by reference and the
        // next run opens the same pipe.
        writer.join();
        return r;
    };
    const program_result text = through_pipe({pipe});
    const program_result json = through_pipe({"--json", pipe});
    // Put back only after the second run, as both writers can meet a closed pipe.
    sigaction(SIGPIPE, &previous, nullptr);

    EXPECT_EQ(text.status, 1);
    // image_length fails as well: 133129 is no multiple of 512 and lies above 131072. The image is
    // a "-p" one, so no CRC adds to the list.
    EXPECT_EQ(failed_checks(text.out), (names{"image_length", "stored_length"})) << text.out;
    EXPECT_NE(text.out.find("\n  FAILED  stored_length   expected a file of 133129 bytes (image_length), "
                            "found a file of more than 133128 bytes\n"),
              std::string::npos)
        << text.out;
    EXPECT_EQ(json.status, 1);
    EXPECT_EQ(python(json.out, "d[\"file_length\"], d[\"file_length_more_than\"], sorted(d[\"failed\"])"),
              "None 133128 ['image_length', 'stored_length']");
}

TEST_F(Bootcheck, ReportThatCannotBeWrittenIsStatusTwo)
{
    make_image("-pc", 1000);
    child_settings settings;
    // On Linux every write to /dev/full fails with "no space left", so the error comes up when the
    // report is written or flushed.
    settings.stdout_path = "/dev/full";
    // "-k." is the option -k with "." as its value. A boot image needs no key table, so it changes
    // nothing and gives the text form in a list of the same length as the one for --json.
    for (const char* form : {"--json", "-k."}) {
        const program_result r =
            run_program(BOOTCHECK_TESTKEYS_PROGRAM, {form, at("image.bin")}, dir, settings);
        EXPECT_EQ(r.status, 2) << form;
        // The whole of standard error is compared, so the message has to appear exactly once and
        // alone.
        EXPECT_EQ(r.err, "bootcheck: can't write the report to standard output\n") << form;
    }
}

TEST_F(Bootcheck, UnreadableFileIsStatusTwo)
{
    // A directory can be opened for reading on Linux and fails only at the read, so the two cases
    // reach the error at different steps.
    ASSERT_EQ(mkdir(at("folder").c_str(), 0700), 0);
    const std::pair<const char*, const char*> cases[] = {
        {"missing.bin", "No such file or directory"}, {"folder", "Is a directory"}};
    for (const auto& [name, reason] : cases) {
        const program_result r = bootcheck({at(name)});
        EXPECT_EQ(r.status, 2) << name;
        // Nothing may be printed on standard output, not even the first line of a report.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "bootcheck: " + at(name) + ": " + reason + "\n");
    }
}

// Usage errors: one line naming the problem and a pointer to --help.
struct usage_case {
    // The arguments after the program's name; an empty list stands for a call with none.
    std::vector<std::string> args;
    // The message without the leading "bootcheck: " and without the line that points to --help;
    // the test adds both.
    const char* problem;
};

void PrintTo(const usage_case& c, std::ostream* os)
{
    *os << c.problem;
}

class UsageError : public Bootcheck, public testing::WithParamInterface<usage_case> {};

TEST_P(UsageError, StatusTwoAndNoReport)
{
    // The files named in the arguments are not created. The expected message is about the usage,
    // so the arguments have to be judged before any file is opened.
    const program_result r = bootcheck(GetParam().args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // Compares all of standard error, so a second complaint about the same command line would fail
    // the test.
    EXPECT_EQ(r.err, std::string("bootcheck: ") + GetParam().problem +
                         "\nTry 'bootcheck --help' for more information.\n");
}

// With three names the second is the one reported, being the first that is too many. Both the
// short and the long form of an unknown option are quoted as they were typed, and an option with a
// value it does not take is quoted together with that value.
INSTANTIATE_TEST_SUITE_P(
    Arguments, UsageError,
    testing::Values(usage_case{{}, "no image file given"},
                    usage_case{{"a.bin", "b.bin"}, "one image file at a time; 'b.bin' is one "
                                                   "too many"},
                    usage_case{{"a.bin", "b.bin", "c.bin"}, "one image file at a time; 'b.bin' "
                                                            "is one too many"},
                    // A name from a wildcard is shown as the report shows names.
                    usage_case{{"a.bin", "x\x1b[2J\nb"}, "one image file at a time; "
                                                         "'x\\x1b[2J\\x0ab' is one too many"},
                    usage_case{{"-x", "a.bin"}, "unknown option '-x'"},
                    usage_case{{"--bogus", "a.bin"}, "unknown option '--bogus'"},
                    usage_case{{"a.bin", "-k"}, "option '-k' needs an argument"},
                    usage_case{{"--json=yes", "a.bin"}, "option '--json=yes' takes no argument"},
                    usage_case{{"--help=yes", "a.bin"},
                               "option '--help=yes' takes no argument"}));

TEST_F(Bootcheck, HelpNamesEveryOptionAndStatus)
{
    const program_result r = bootcheck({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // The usage line has to come first, which the search limited to position 0 makes sure of.
    EXPECT_EQ(r.out.rfind("Usage: bootcheck [-k KEYTABLE] [--json] IMAGE\n", 0), 0u) << r.out;
    // TEST_KEY_TABLE is the path built into this program, so the help has to show the table that
    // is really used. The three digits are the exit statuses at the start of their lines.
    for (const char* text : {"-k, --key-table=FILE", "--json", "-h, --help", TEST_KEY_TABLE,
                             "\n  0  ", "\n  1  ", "\n  2  "})
        EXPECT_NE(r.out.find(text), std::string::npos) << text;
}

// Names come from the command line: one that holds a line feed or an
// escape sequence cannot add a line to the text report or reach the
// terminal. Control characters show as \xHH, a backslash doubled.
TEST_F(Bootcheck, NamesCannotForgeTheTextReport)
{
    make_image("-pd", 1000);
    // Holds what would be needed to fake a passing report: a line feed, a complete result line, an
    // escape sequence that clears the terminal, and a final backslash that could be mistaken for
    // part of an escape.
    const std::string forged = "x\nResult: passed, all 7 checks\n\x1b[2J\\";
    // The same name as the report has to show it: 0x0a as \x0a, 0x1b as \x1b and the single
    // backslash as two, so that shown escapes can be told from typed ones.
    const std::string shown = "x\\x0aResult: passed, all 7 checks\\x0a\\x1b[2J\\\\";
    // The name is given to a directory, so it appears in the image's path and in the key table's
    // path at once.
    ASSERT_EQ(mkdir(at(forged).c_str(), 0700), 0);
    ASSERT_EQ(rename(at("image.bin").c_str(), at(forged + "/image.bin").c_str()), 0);
    // No file named keys was put in that directory, so the table cannot be opened. The payload is
    // then not checked, and the real result differs from the forged one.
    const program_result r = bootcheck({"-k", at(forged + "/keys"), forged + "/image.bin"});
    EXPECT_EQ(r.status, 2);
    // The length is 2048 + 1024 = 3072, and "Kind: " has to follow on the very next line, with
    // nothing of the name in between.
    EXPECT_EQ(r.out.rfind("File: " + shown + "/image.bin, 3072 bytes\nKind: ", 0), 0u) << r.out;
    const std::string key_table = dir + "/" + shown + "/keys";
    EXPECT_NE(r.out.find("\nKey table: " + key_table + " (not usable: Can't open the key table " +
                         key_table + ": No such file or directory (expected the boot ROM's TEA "
                         "key table there, exactly 1024 bytes))\n"),
              std::string::npos)
        << r.out;
    // The first and the last match are at the same place, so there is at most one result line; the
    // next check makes sure that it is there and is the real one.
    EXPECT_EQ(r.out.find("\nResult: "), r.out.rfind("\nResult: ")) << r.out;
    EXPECT_NE(r.out.find("\nResult: cannot tell"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    // The name takes another way out in the message on standard error, which has to escape it in
    // the same manner.
    EXPECT_EQ(r.err, "bootcheck: Can't open the key table " + key_table +
                         ": No such file or directory (expected the boot ROM's TEA key table "
                         "there, exactly 1024 bytes)\n");

    // Covers the message for an image that cannot be opened, where no report is made at all.
    const program_result missing = bootcheck({forged + "/missing.bin"});
    EXPECT_EQ(missing.err, "bootcheck: " + shown + "/missing.bin: No such file or directory\n");
}

TEST_F(Bootcheck, JsonHoldsAnyFileNameAsValidUtf8)
{
    make_image("-pc", 1000);
    // A quote and a line feed have to be escaped in JSON, and the byte 0xff cannot occur in valid
    // UTF-8.
    const std::string name = at("odd \"name\"\n\xff.bin");
    ASSERT_EQ(rename(at("image.bin").c_str(), name.c_str()), 0);
    const program_result r = bootcheck({name, "--json"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(python(r.out, "check"), "parsed");
    // json.dumps turns the parsed name back into plain ASCII, so the comparison does not depend on
    // the encoding of Python's output. The byte 0xff has to come back as the replacement character
    // U+FFFD.
    EXPECT_EQ(python(r.out, "json.dumps(d[\"file\"])"),
              "\"" + dir + "/odd \\\"name\\\"\\n\\ufffd.bin\"");
}

} // namespace
