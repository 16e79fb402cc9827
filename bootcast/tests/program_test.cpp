// The program as a user runs it: a test build of bootcast started as a
// child process in a scratch directory, with its two output streams and
// its exit status.

#include "child_process.h"
#include "cipher_chain.h"
#include "image_words.h"
#include "reference_crc32.h"
#include "scratch_dir.h"
#include "test_key_table.h"
#include "test_programs.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ostream>
#include <pwd.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

// The expected standard output is put together from these pieces and mostly compared whole, so a
// changed space or line end in the program shows up here.
const std::string BANNER = "LPC3130/31/41/52 Bootcast Utility v1.1\n";
const std::string USAGE =
    "\nUsage: bootcast [options] inputfile outputfile\n"
    " -pd \t\t Creates image for USB boot mode.\n"
    " -pc \t\t Creates image with CRC check boot mode.\n"
    " -p \t\t [default] Creates image with no-CRC check boot mode.\n"
    "<inputfile> is treated as the LPC31xx image. The signed/encrypted image is written to the "
    "specified output file. It is assumed that the <inputfile> contains uninitialized header "
    "that will be overwritten with header data.\n\n";
const std::string WRONG_PARAMETERS = "   Wrong number of input parameters!\n";
// This message has no line end, and the tests for failed writes rely on it being the very last
// thing printed.
const std::string WRITE_FAILED = "ERROR: Couldn't write to the output file!";

// The 128 header bytes stay zero, so a header field the program leaves alone reads back as 0. The
// body follows a pattern, starting with 128 * 13 + 1 = 1665, which is 0x81 as a byte. Lengths
// below 128 give zeros alone.
std::vector<uint8_t> blank_image(size_t length)
{
    std::vector<uint8_t> bytes(length, 0);
    for (size_t i = 128; i < length; ++i)
        bytes[i] = static_cast<uint8_t>(i * 13 + 1);
    return bytes;
}

// The USB image deciphered with key 0 of the test key table.
std::vector<uint8_t> decipher_usb_image(const std::vector<uint8_t>& file)
{
    const key_table keys = make_test_key_table();
    // The ciphertext starts at byte 2048, so the file must be at least that long; callers check
    // the size first. A file of 3072 bytes leaves 1024 to decipher, which decipher_chain does in
    // place.
    std::vector<uint8_t> plain(file.begin() + 2048, file.end());
    // The start value of the chain is taken from the file's own header, so the helper doesn't
    // depend on which value the program wrote there.
    const uint32_t start[2] = {word_at(file, 0x0C), word_at(file, 0x10)};
    decipher_chain(plain.data(), plain.size(), keys.key[0], start);
    return plain;
}

class Program : public ScratchDirTest {
protected:
    // Runs the build with the test keys unless told otherwise, and with no file size limit at -1.
    // The child works in the scratch directory, so the arguments name files relative to it while
    // the test reaches the same files through at().
    program_result bootcast(const std::vector<std::string>& args,
                            const char* program = BOOTCAST_TESTKEYS_PROGRAM,
                            long file_size_limit = -1)
    {
        return run_program(program, args, dir, file_size_limit);
    }
};

// Runs that end on the command line: nothing is opened, nothing created.
struct command_error_case {
    const char* what;
    std::vector<std::string> args;
    std::string err;
};

void PrintTo(const command_error_case& c, std::ostream* os)
{
    *os << c.what;
}

class CommandError : public Program, public testing::WithParamInterface<command_error_case> {};

// The exit status keeps only the low eight bits, so the -1 of the program arrives here as 255.
TEST_P(CommandError, StatusMinusOneWithMessageAndUsage)
{
    // The input exists, so a failure can't be put down to a missing file.
    write_file(at("in.bin"), blank_image(600));
    const program_result r = bootcast(GetParam().args);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, GetParam().err);
    EXPECT_EQ(r.out, BANNER + WRONG_PARAMETERS + USAGE);
    EXPECT_FALSE(file_exists(at("out.bin")));
    // This is the file that would appear if the 256-character name were shortened to 255.
    EXPECT_FALSE(file_exists(at(std::string(255, 'o'))));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandError,
    testing::Values(
        command_error_case{"NoArguments", {}, "Command error: need an input & output file names\n"},
        command_error_case{"EmptyOutputName",
                           {"in.bin", "out.bin", ""},
                           "Command error: need an input & output file names\n"},
        command_error_case{"UnknownOption",
                           {"in.bin", "out.bin", "-P"},
                           "Command error: unknown command option: -P\n"},
        command_error_case{"AbsolutePath",
                           {"/tmp/in.bin", "out.bin"},
                           "Command error: unknown command option: /tmp/in.bin\n"},
        // Cut to 255 characters the name would name another file.
        command_error_case{"NameOf256Characters",
                           {"in.bin", std::string(256, 'o')},
                           "Command error: file name of 256 characters is too long (at most "
                           "255): " + std::string(256, 'o') + "\n"}),
    [](const testing::TestParamInfo<command_error_case>& info) {
        return std::string(info.param.what);
    });

struct mode_case {
    const char* what;
    std::vector<std::string> options;
    // The value expected in the header word at 0x1C: 0 for USB, 10 for plain, 11 for CRC.
    uint32_t boot_mode;
};

void PrintTo(const mode_case& c, std::ostream* os)
{
    *os << c.what;
}

class Conversion : public Program, public testing::WithParamInterface<mode_case> {};

// 1000 input bytes are padded to two blocks of 512, so the image has 1024 bytes and ends in 24
// bytes of fill. In USB mode 2048 bytes stand in front of it, which makes 3072.
TEST_P(Conversion, WritesTheImageOfTheMode)
{
    const std::vector<uint8_t> input = blank_image(1000);
    write_file(at("in.bin"), input);
    // If the program wrote over this file without cutting it, the output would still be 5000 bytes
    // long and the size checks below would fail.
    write_file(at("out.bin"), std::vector<uint8_t>(5000, 0xEE)); // an older, longer output
    std::vector<std::string> args = GetParam().options;
    args.push_back("in.bin");
    args.push_back("out.bin");
    const program_result r = bootcast(args);
    const std::vector<uint8_t> output = read_file(at("out.bin"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(at("in.bin")), input);

    // In plain and CRC mode the output is the image itself. In USB mode the branch puts the
    // deciphered part in its place, so the checks after it serve all modes.
    std::vector<uint8_t> image = output;
    std::string expected_out = BANNER + "\nOpening in.bin\n";
    if (GetParam().boot_mode == 0) {
        ASSERT_EQ(output.size(), 2048u + 1024u);
        EXPECT_EQ(word_at(output, 0), 0xE6000010u);
        EXPECT_EQ(word_at(output, 0x18), 1024u);
        image = decipher_usb_image(output);
        // The checksum in the USB header covers the deciphered image with its fill, not the
        // ciphertext.
        EXPECT_EQ(word_at(output, 0x14), reference_crc32(image.data(), image.size()));
        char crc[16];
        // The report prints the checksum without leading zeros, so it is formatted here with the
        // same plain %x; 0x00ab12cd would read ab12cd.
        std::snprintf(crc, sizeof crc, "%x", word_at(output, 0x14));
        expected_out += std::string("TEA Key table index:\t0\nSize:\t1024\nComputed CRC:\t\t") +
                        crc + "\n";
    }
    EXPECT_EQ(r.out, expected_out);
    ASSERT_EQ(image.size(), 1024u);
    // These are the characters "imgA" read as one little-endian word: 0x69, 0x6D, 0x67, 0x41.
    EXPECT_EQ(word_at(image, 0x04), 0x41676D69u);
    EXPECT_EQ(word_at(image, 0x1C), GetParam().boot_mode);
    EXPECT_EQ(word_at(image, 0x20), 1024u);
    EXPECT_TRUE(std::equal(input.begin() + 128, input.end(), image.begin() + 128));
    EXPECT_EQ(image[1023], 0x55);
    // The header checksum covers the 0x6C bytes in front of its own field and is filled in for CRC
    // mode alone; in the other modes the zeros of the blank input must still be there.
    if (GetParam().boot_mode == 11)
        EXPECT_EQ(word_at(image, 0x6C), reference_crc32(image.data(), 0x6C));
    else
        EXPECT_EQ(word_at(image, 0x6C), 0u);
}

INSTANTIATE_TEST_SUITE_P(Modes, Conversion,
                         testing::Values(mode_case{"NoOption", {}, 0},
                                         mode_case{"Usb", {"-pd"}, 0},
                                         mode_case{"UsbSlash", {"/pd"}, 0},
                                         mode_case{"Plain", {"-p"}, 10},
                                         mode_case{"PlainSlash", {"/p"}, 10},
                                         mode_case{"Crc", {"-pc"}, 11},
                                         mode_case{"CrcThenPlain", {"-pc", "-p"}, 10}),
                         [](const testing::TestParamInfo<mode_case>& info) {
                             return std::string(info.param.what);
                         });

// 128 bytes is the smallest input accepted; its image is filled up to one block of 512. The name
// in the middle is dropped without a file being made for it.
TEST_F(Program, ThreeNamesUseTheFirstAndTheLast)
{
    write_file(at("in.bin"), blank_image(128));
    const program_result r = bootcast({"-p", "in.bin", "middle.bin", "out.bin"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(at("out.bin")).size(), 512u);
    EXPECT_FALSE(file_exists(at("middle.bin")));
}

// The input is opened before the output, so a missing input leaves no output file behind.
TEST_F(Program, MissingInput)
{
    const program_result r = bootcast({"-pc", "in.bin", "out.bin"});
    EXPECT_EQ(r.status, 9);
    EXPECT_EQ(r.out, BANNER + "\nOpening in.bin\n   Can't open plaintext file!\n    Bad params!\n" +
                         USAGE);
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(file_exists(at("out.bin")));
}

// The folder no-dir doesn't exist, which makes creating the file fail for any user, root included.
TEST_F(Program, OutputCannotBeCreated)
{
    write_file(at("in.bin"), blank_image(600));
    const program_result r = bootcast({"-pc", "in.bin", "no-dir/out.bin"});
    EXPECT_EQ(r.status, 9);
    EXPECT_EQ(r.out, BANNER +
                         "\nOpening in.bin\n   Can't create output file: no-dir/out.bin!\n"
                         "    Bad params!\n" +
                         USAGE);
    EXPECT_EQ(r.err, "");
}

class RefusedInputSize : public Program, public testing::WithParamInterface<size_t> {};

// The size is judged after the output has been opened, so the refusal leaves an empty file and not
// a missing one. The sizes used lie just outside the accepted range of 128 to 131072, plus the
// empty input.
TEST_P(RefusedInputSize, LeavesAnEmptyOutput)
{
    write_file(at("in.bin"), blank_image(GetParam()));
    const program_result r = bootcast({"in.bin", "out.bin"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, BANNER + "\nOpening in.bin\n   Incompatible file size!\n");
    EXPECT_EQ(r.err, "");
    ASSERT_TRUE(file_exists(at("out.bin")));
    EXPECT_TRUE(read_file(at("out.bin")).empty());
}

INSTANTIATE_TEST_SUITE_P(Sizes, RefusedInputSize, testing::Values(0u, 127u, 131073u));

// 131072 is a multiple of 512 already, so no fill is added and the file is 2048 + 131072 = 133120
// bytes long.
TEST_F(Program, LargestInputMakesTheLargestUsbImage)
{
    write_file(at("in.bin"), blank_image(131072));
    const program_result r = bootcast({"in.bin", "out.bin"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("\nSize:\t131072\n"), std::string::npos) << r.out;
    EXPECT_EQ(read_file(at("out.bin")).size(), 2048u + 131072u);
}

// An output that is the input file itself, by name or through a link.
struct same_file_case {
    const char* what;
    const char* output;
    const char* mode;
};

void PrintTo(const same_file_case& c, std::ostream* os)
{
    *os << c.what;
}

class OutputIsInput : public Program, public testing::WithParamInterface<same_file_case> {};

// The refusal has to come before the output is opened for writing: emptying it would empty the
// input too, which the last check would show.
TEST_P(OutputIsInput, IsRefusedAndTheInputKept)
{
    const std::vector<uint8_t> input = blank_image(1000);
    write_file(at("in.bin"), input);
    // The link target is read relative to the folder of the link, so the bare name is enough.
    ASSERT_EQ(symlink("in.bin", at("soft-link.bin").c_str()), 0);
    ASSERT_EQ(link(at("in.bin").c_str(), at("hard-link.bin").c_str()), 0);
    const program_result r = bootcast({GetParam().mode, "in.bin", GetParam().output});
    EXPECT_EQ(r.status, 9);
    EXPECT_EQ(r.out, BANNER + "\nOpening in.bin\n   Output file " + GetParam().output +
                         " is the input file!\n    Bad params!\n" + USAGE);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(at("in.bin")), input);
}

// Comparing the names as text would catch the first row alone. A hard link isn't even a link to
// follow, just a second name of the same file, so the files themselves have to be compared.
INSTANTIATE_TEST_SUITE_P(
    Names, OutputIsInput,
    testing::Values(same_file_case{"SameName", "in.bin", "-pd"},
                    same_file_case{"OtherSpelling", "./in.bin", "-pc"},
                    same_file_case{"SoftLink", "soft-link.bin", "-p"},
                    same_file_case{"HardLink", "hard-link.bin", "-pd"}),
    [](const testing::TestParamInfo<same_file_case>& info) {
        return std::string(info.param.what);
    });

// /dev/full takes the open but no byte: plain and CRC mode must say so and
// fail (USB mode refuses a device as its output).
// A small image fails only at the flush, a large one at a block write.
struct full_case {
    const char* mode;
    size_t input_length;
};

void PrintTo(const full_case& c, std::ostream* os)
{
    *os << c.mode << " " << c.input_length << " bytes";
}

class FullOutput : public Program, public testing::WithParamInterface<full_case> {};

// The status -2 arrives as 254 in the low eight bits.
TEST_P(FullOutput, FailsWithStatusMinusTwo)
{
    write_file(at("in.bin"), blank_image(GetParam().input_length));
    // The device is reached through a link because an argument that starts with a slash is taken
    // for an option.
    ASSERT_EQ(symlink("/dev/full", at("full").c_str()), 0);
    const program_result r = bootcast({GetParam().mode, "in.bin", "full"});
    EXPECT_EQ(r.status, 254);
    // The first and the last match are at the same place when the message occurs once, but also
    // when it is missing; the checks below rule that out.
    EXPECT_EQ(r.out.find(WRITE_FAILED), r.out.rfind(WRITE_FAILED)) << "reported once";
    // With a shorter output the subtraction below would wrap round and substr would throw.
    ASSERT_GE(r.out.size(), WRITE_FAILED.size()) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - WRITE_FAILED.size()), WRITE_FAILED) << r.out;
    EXPECT_EQ(r.out.find("TEA Key table index"), std::string::npos);
}

// 600 bytes make an image of 1024, small enough to wait in the stream's buffer; 20000 make 20480,
// which has to be written out on the way.
INSTANTIATE_TEST_SUITE_P(Modes, FullOutput,
                         testing::Values(full_case{"-p", 600}, full_case{"-p", 20000},
                                         full_case{"-pc", 600}, full_case{"-pc", 20000}));

// The counterpart of the refusals below: a device that takes the bytes is a fit output as long as
// the mode doesn't read it back.
TEST_F(Program, PlainAndCrcModesWriteToCharacterDevices)
{
    write_file(at("in.bin"), blank_image(1000));
    ASSERT_EQ(symlink("/dev/null", at("null").c_str()), 0);
    for (const char* mode : {"-p", "-pc"}) {
        const program_result r = bootcast({mode, "in.bin", "null"});
        EXPECT_EQ(r.status, 0) << mode;
        EXPECT_EQ(r.out, BANNER + "\nOpening in.bin\n") << mode;
    }
}

// Existing outputs that cannot hold the image are refused before anything
// is written: a pipe or socket takes the bytes away (a pipe without reader
// blocks once it is full), and USB mode must read its output back.
struct unfit_case {
    const char* what;
    const char* mode;
    const char* output;
    const char* reason;
};

void PrintTo(const unfit_case& c, std::ostream* os)
{
    *os << c.what;
}

class UnfitOutput : public Program, public testing::WithParamInterface<unfit_case> {};

// Every case sets up all the special files, though its parameter picks just one name. The refusal
// comes after the input is opened, hence the Opening line in the expected output.
TEST_P(UnfitOutput, IsRefusedWithStatusNine)
{
    write_file(at("in.bin"), blank_image(1000));
    ASSERT_EQ(mkfifo(at("fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/null", at("null").c_str()), 0);
    ASSERT_EQ(symlink("/dev/full", at("full").c_str()), 0);
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const std::string socket_path = at("socket");
    // The path with its closing zero has to fit into sun_path, so a scratch directory with a very
    // long path stops the test here.
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
    // Binding is what creates the socket file in the scratch directory.
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    const program_result r = bootcast({GetParam().mode, "in.bin", GetParam().output});
    close(listener);
    EXPECT_EQ(r.status, 9);
    EXPECT_EQ(r.out, BANNER + "\nOpening in.bin\n   Output file " + GetParam().output + " " +
                         GetParam().reason + "!\n    Bad params!\n" + USAGE);
    EXPECT_EQ(r.err, "");
}

// Each text completes the line "Output file <name> ...!" and must match the program's wording.
const char* const PIPE = "is a pipe";
const char* const SOCKET = "is a socket";
const char* const NOT_REGULAR = "is not a regular file, which USB mode reads back";

// The long row of ".." reaches /dev/null without a leading slash, which would make it an option.
// Steps beyond the root stay at the root, so there may be more of them than folders. The last row
// names the scratch directory itself.
INSTANTIATE_TEST_SUITE_P(
    Outputs, UnfitOutput,
    testing::Values(unfit_case{"PipePlain", "-p", "fifo", PIPE},
                    unfit_case{"PipeCrc", "-pc", "fifo", PIPE},
                    unfit_case{"PipeUsb", "-pd", "fifo", PIPE},
                    unfit_case{"SocketCrc", "-pc", "socket", SOCKET},
                    unfit_case{"SocketUsb", "-pd", "socket", SOCKET},
                    unfit_case{"NullUsb", "-pd", "null", NOT_REGULAR},
                    unfit_case{"NullUsbByPath", "-pd", "../../../../../../../../dev/null",
                               NOT_REGULAR},
                    unfit_case{"FullUsb", "-pd", "full", NOT_REGULAR},
                    unfit_case{"FolderUsb", "-pd", ".", NOT_REGULAR}),
    [](const testing::TestParamInfo<unfit_case>& info) { return std::string(info.param.what); });

// With standard streams closed at start, the output file must not be
// opened on descriptor 1 or 2, where the report lines would follow the
// image into it.
struct closed_case {
    const char* mode;
    // Descriptor numbers to close before the program starts: 0 input, 1 output, 2 errors.
    std::vector<int> closed;
    size_t output_length;
};

void PrintTo(const closed_case& c, std::ostream* os)
{
    *os << c.mode << " with " << c.closed.size() << " streams closed";
}

class ClosedStandardStreams : public Program, public testing::WithParamInterface<closed_case> {};

// open hands out the lowest free number. With 0 and 1 closed, an input on 0 would put the output
// on 1, and each printed line would land in the image. The printed text isn't checked, as standard
// output is closed in every case.
TEST_P(ClosedStandardStreams, LeaveTheImageAlone)
{
    write_file(at("in.bin"), blank_image(1000));
    const program_result r = run_program(BOOTCAST_TESTKEYS_PROGRAM,
                                         {GetParam().mode, "in.bin", "out.bin"}, dir, -1,
                                         GetParam().closed);
    EXPECT_EQ(r.status, 0);
    const std::vector<uint8_t> output = read_file(at("out.bin"));
    ASSERT_EQ(output.size(), GetParam().output_length);
    // A length of 1024 is the bare image of CRC mode; otherwise it is a USB file, whose image has
    // to be deciphered first.
    const std::vector<uint8_t> image =
        output.size() == 1024 ? output : decipher_usb_image(output);
    ASSERT_EQ(image.size(), 1024u);
    EXPECT_EQ(word_at(image, 0x04), 0x41676D69u);
    EXPECT_EQ(image[1023], 0x55);
}

INSTANTIATE_TEST_SUITE_P(Streams, ClosedStandardStreams,
                         testing::Values(closed_case{"-pd", {0, 1}, 3072},
                                         closed_case{"-pd", {0, 1, 2}, 3072},
                                         closed_case{"-pc", {0, 1, 2}, 1024}));

// The plain image fits under the file size limit, the USB image does not:
// the rewrite fails, at the final flush for a small image and inside the
// ciphertext write for a large one, and no report line claims an image.
// Under the smallest limit already the plain image fails.
struct rewrite_case {
    size_t input_length;
    long file_size_limit;
};

void PrintTo(const rewrite_case& c, std::ostream* os)
{
    *os << c.input_length << " bytes, files up to " << c.file_size_limit;
}

class FailedUsbRewrite : public Program, public testing::WithParamInterface<rewrite_case> {};

// USB mode first writes the plain image and then rewrites the file as a longer one, so a size
// limit between the two lengths lets the first step pass and stops the second.
TEST_P(FailedUsbRewrite, FailsWithStatusMinusTwo)
{
    write_file(at("in.bin"), blank_image(GetParam().input_length));
    const program_result r =
        bootcast({"-pd", "in.bin", "out.bin"}, BOOTCAST_TESTKEYS_PROGRAM,
                 GetParam().file_size_limit);
    EXPECT_EQ(r.status, 254);
    EXPECT_EQ(r.out.find(WRITE_FAILED), r.out.rfind(WRITE_FAILED)) << "reported once";
    ASSERT_GE(r.out.size(), WRITE_FAILED.size()) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - WRITE_FAILED.size()), WRITE_FAILED) << r.out;
    // The key index line belongs to the report of a finished USB image, so it must be absent after
    // a failure.
    EXPECT_EQ(r.out.find("TEA Key table index"), std::string::npos) << r.out;
}

// 1000 bytes make a plain image of 1024 and a USB file of 3072, on either side of 2048. 20000
// bytes make 20480 and 22528, on either side of 21000. In the last row 20480 is already over
// 10000.
INSTANTIATE_TEST_SUITE_P(Sizes, FailedUsbRewrite,
                         testing::Values(rewrite_case{1000, 2048}, rewrite_case{20000, 21000},
                                         rewrite_case{20000, 10000}));

// The key table has to be loaded before the input or the output is opened: standard output ends
// after the banner, with no Opening line, an older output keeps its bytes and a new one isn't
// created. The runs cover USB mode both as the default and by option.
TEST_F(Program, UsbModeWithoutKeyTableTouchesNoOutput)
{
    write_file(at("in.bin"), blank_image(1000));
    const std::vector<uint8_t> older(3000, 0xEE);
    write_file(at("out.bin"), older);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"in.bin", "out.bin"}, {"-pd", "in.bin", "out.bin"},
          {"-pd", "in.bin", "new.bin"}}) {
        const program_result r = bootcast(args, BOOTCAST_NOKEYS_PROGRAM);
        EXPECT_EQ(r.status, 9);
        EXPECT_EQ(r.out, BANNER);
        EXPECT_NE(r.err.find(BOOTCAST_NOKEYS_TABLE), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("1024 bytes"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    }
    EXPECT_EQ(read_file(at("out.bin")), older);
    EXPECT_FALSE(file_exists(at("new.bin")));
}

// Run with the same build that fails above, to show that the key table is asked for in USB mode
// alone.
TEST_F(Program, OtherModesNeedNoKeyTable)
{
    write_file(at("in.bin"), blank_image(1000));
    for (const char* mode : {"-p", "-pc"}) {
        const program_result r = bootcast({mode, "in.bin", "out.bin"}, BOOTCAST_NOKEYS_PROGRAM);
        EXPECT_EQ(r.status, 0) << mode;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(read_file(at("out.bin")).size(), 1024u);
    }
}

// Two fresh tmpfs mounts number their files alike: the first file made in
// each gets the same inode number. Input and output are then two files on
// two devices, not one, and the conversion goes ahead. The mounts live in
// a mount namespace of this test process alone, left again at the end.
class TwoFreshMounts : public Program {
protected:
    // A skip or a failed ASSERT returns from here at once, and TearDown still runs. The two
    // members therefore record just what has been done so far. The base goes first because at()
    // needs the scratch directory.
    void SetUp() override
    {
        Program::SetUp();
        if (geteuid() != 0)
            GTEST_SKIP() << "mounting tmpfs needs root";
        // Opened before unshare, because afterwards this path would lead to the new namespace and
        // there would be no way back. O_CLOEXEC keeps the descriptor out of the programs the test
        // starts.
        home_namespace = open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC);
        if (home_namespace < 0 || unshare(CLONE_NEWNS) != 0)
            GTEST_SKIP() << "no mount namespace of its own: " << std::strerror(errno);
        // Where the root mount is shared, mounts made in the new namespace would spread back to
        // the old one; making the whole tree private prevents that.
        ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
        for (const char* name : {"ma", "mb"}) {
            ASSERT_EQ(mkdir(at(name).c_str(), 0755), 0);
            ASSERT_EQ(mount("tmpfs", at(name).c_str(), "tmpfs", 0, "size=1m"), 0)
                << std::strerror(errno);
            // Noted only after the mount has succeeded, so TearDown doesn't unmount a plain
            // folder.
            mounted.push_back(at(name));
        }
    }

    // The mounts are detached while the process is still in the namespace that has them; after
    // setns the same paths would be ordinary folders. MNT_DETACH works even if something still
    // uses the mount.
    void TearDown() override
    {
        for (const std::string& path : mounted)
            umount2(path.c_str(), MNT_DETACH);
        if (home_namespace >= 0) {
            EXPECT_EQ(setns(home_namespace, CLONE_NEWNS), 0);
            close(home_namespace);
        }
        Program::TearDown();
    }

    // Stays -1 until the old namespace has been opened, which tells TearDown whether there is one
    // to go back to.
    int home_namespace = -1;
    std::vector<std::string> mounted;
};

// An inode number is unique within one device only, so two files are the same when both st_ino and
// st_dev agree. A comparison of st_ino alone would refuse this run as writing onto its own input.
TEST_F(TwoFreshMounts, SameInodeNumberOnAnotherDeviceIsAnotherFile)
{
    write_file(at("ma/in.bin"), blank_image(1000));
    // The output must exist beforehand, or there would be no file to compare with the input.
    write_file(at("mb/out.bin"), std::vector<uint8_t>(10, 0xEE));
    struct stat in_status, out_status;
    ASSERT_EQ(stat(at("ma/in.bin").c_str(), &in_status), 0);
    ASSERT_EQ(stat(at("mb/out.bin").c_str(), &out_status), 0);
    // With different numbers the run would succeed even under a comparison of st_ino alone and
    // prove nothing, so the test is skipped.
    if (in_status.st_ino != out_status.st_ino)
        GTEST_SKIP() << "this kernel's tmpfs numbers its files apart";
    ASSERT_NE(in_status.st_dev, out_status.st_dev);

    const program_result r = bootcast({"-p", "ma/in.bin", "mb/out.bin"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, BANNER + "\nOpening ma/in.bin\n");
    const std::vector<uint8_t> output = read_file(at("mb/out.bin"));
    ASSERT_EQ(output.size(), 1024u);
    EXPECT_EQ(word_at(output, 0x04), 0x41676D69u);
    EXPECT_EQ(word_at(output, 0x1C), 10u);
    EXPECT_EQ(read_file(at("ma/in.bin")), blank_image(1000));
}

// An ordinary user cannot open a write-only (0200) output for the reading
// and writing the run needs: refused as any output that cannot be made,
// with the file as it was. Root opens any file, so the run is made under
// the user nobody, with a copy of the program and the key table in the
// scratch folder: the build folder may lie where nobody cannot enter
// (under /root, or a folder of mode 0700).
TEST_F(Program, WriteOnlyOutputOfAnOrdinaryUserIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "starting the program as another user needs root";
    // The result points to storage of the C library that a later lookup may overwrite, so no other
    // user may be looked up before its last use below.
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr)
        GTEST_SKIP() << "no user nobody on this machine";
    // Others get read and enter rights but not write. That is enough, since out.bin already exists
    // and needs no new entry in the folder.
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    write_file(at("bootcast"), read_file(BOOTCAST_HEREKEYS_PROGRAM));
    ASSERT_EQ(chmod(at("bootcast").c_str(), 0755), 0);
    // The table has to be readable for nobody too, or the -pd run would end with the key table's
    // message and not reach the output.
    write_file(at("keytable.bin"), read_file(TEST_KEY_TABLE));
    ASSERT_EQ(chmod(at("keytable.bin").c_str(), 0644), 0);
    if (!runnable_as(at("bootcast"), nobody->pw_uid, nobody->pw_gid))
        GTEST_SKIP() << "the user nobody cannot reach " << dir
                     << " (a folder on the way is closed to others): set TMPDIR to a folder it can enter";
    write_file(at("in.bin"), blank_image(1000));
    const std::vector<uint8_t> older(3000, 0xEE);
    write_file(at("out.bin"), older);
    // The file is given to nobody so that the owner bits decide: 0200 lets the owner write but not
    // read. Under another owner, opening it would fail for lack of any right at all.
    ASSERT_EQ(chown(at("out.bin").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    ASSERT_EQ(chmod(at("out.bin").c_str(), 0200), 0);

    for (const char* mode : {"-p", "-pc", "-pd"}) {
        child_settings settings;
        settings.uid = nobody->pw_uid;
        settings.gid = nobody->pw_gid;
        const program_result r =
            run_program(at("bootcast").c_str(), {mode, "in.bin", "out.bin"}, dir, settings);
        EXPECT_EQ(r.status, 9) << mode;
        EXPECT_EQ(r.out, BANNER + "\nOpening in.bin\n   Can't create output file: out.bin!\n"
                                  "    Bad params!\n" + USAGE)
            << mode;
        EXPECT_EQ(r.err, "") << mode;
    }
    // Root can read the file in spite of its mode, and the old bytes show that none of the three
    // runs emptied it.
    EXPECT_EQ(read_file(at("out.bin")), older);
}

} // namespace
