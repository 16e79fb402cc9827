// Whole bootcast runs on fuzzed command lines and images, in a scratch
// folder, each judged by a model of the run written apart from the
// program: which status the command line and the files lead to, and for
// every image written, its length, header fields, both CRCs, the fill and,
// in USB mode, the block header and the deciphered payload.
//
// Input layout:
//   byte 0        bits 0-2: number of arguments (0 to 7); bit 3: a long
//                 image, its length in the next 3 bytes (little-endian,
//                 taken modulo 140000) and its bytes the rest of the input
//                 repeated (zeros when there is no rest)
//   per argument  one byte b: with bit 7 set, an option of b & 15 more
//                 bytes that follow, starting with '/' when bit 6 is set
//                 and '-' otherwise; else file name number b of NAMES
//   the rest      the input image "in.bin"
// Only the names of NAMES can ever be opened: every other argument starts
// with '-' or '/' and is an option, so no run touches a file outside the
// scratch folder except /dev/null and /dev/full through the links there.

#include "fuzz_scratch.h"
#include "reference_crc32.h"
#include "reference_tea.h"
#include "test_key_table.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

int bootcast_main(int argc, char* argv[]);

namespace {

// The key table file that this build of bootcast reads, in the scratch
// folder (its name is no entry of NAMES, so no run can overwrite it).
const char* const KEY_TABLE_FILE = BOOTCAST_KEY_TABLE_PATH;

const std::string LONG_NAME_256(256, 'n');
const std::string LONG_NAME_255(255, 'n');

enum name_kind { INPUT, ABSENT, NO_FOLDER, SAME_AS_INPUT, LINK_TO_INPUT, PIPE, DEV_NULL, DEV_FULL };

struct name_entry {
    const char* name;
    name_kind kind;
};

const name_entry NAMES[] = {
    {"in.bin", INPUT},
    {"out.bin", ABSENT},
    {"", ABSENT},
    {"missing.bin", ABSENT},
    {"no-dir/out.bin", NO_FOLDER},
    {"./in.bin", SAME_AS_INPUT},
    {"in-link.bin", LINK_TO_INPUT},
    {"fifo", PIPE},
    {"null", DEV_NULL},
    {"full", DEV_FULL},
    {LONG_NAME_256.c_str(), ABSENT},
    {LONG_NAME_255.c_str(), ABSENT},
    {"out2.bin", ABSENT},
};
constexpr size_t NAME_COUNT = sizeof NAMES / sizeof NAMES[0];

uint8_t key_bytes[1024];

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "bootcast_run_fuzz: %s\n", what);
    std::abort();
}

// Scratch files are written and read with plain system calls: a stream's
// buffer would cost more than the run itself.
void write_bytes(const char* name, const std::vector<uint8_t>& bytes)
{
    const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool written = fd >= 0 && write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    if (fd >= 0 && close(fd) != 0)
        written = false;
    if (!written)
        fail("cannot write a scratch file");
}

bool read_bytes(const char* name, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    const int fd = open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status;
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode))
        bytes.reserve(size_t(status.st_size));
    uint8_t buffer[16384];
    ssize_t count;
    while ((count = read(fd, buffer, sizeof buffer)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + count);
    close(fd);
    return count == 0;
}

bool exists(const char* name)
{
    struct stat status;
    return lstat(name, &status) == 0;
}

uint32_t word_at(const std::vector<uint8_t>& bytes, size_t at)
{
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

// What a run must end with, and in which boot mode, per the command line
// rules: '-' or '/' starts an option whose second character must be 'p';
// the third picks the mode; other arguments are names, the first the input
// and the last the output; names of 256 characters or more are refused.
struct expected_run {
    bool command_error;
    int mode;          // 0 USB, 10 plain, 11 CRC
    const name_entry* input;
    const name_entry* output;
};

expected_run model_command_line(const std::vector<std::string>& args)
{
    expected_run run = {false, 0, nullptr, nullptr};
    bool have_input = false;
    std::string input_name, output_name;
    for (const std::string& arg : args) {
        if (!arg.empty() && (arg[0] == '-' || arg[0] == '/')) {
            if (arg.size() < 2 || arg[1] != 'p') {
                run.command_error = true;
                return run;
            }
            run.mode = arg.size() < 3 ? 10 : arg[2] == 'c' ? 11 : arg[2] == 'd' ? 0 : 10;
            continue;
        }
        if (arg.size() >= 256) {
            run.command_error = true;
            return run;
        }
        (have_input ? output_name : input_name) = arg;
        have_input = true;
    }
    if (input_name.empty() || output_name.empty()) {
        run.command_error = true;
        return run;
    }
    for (const name_entry& entry : NAMES) {
        if (input_name == entry.name)
            run.input = &entry;
        if (output_name == entry.name)
            run.output = &entry;
    }
    if (run.input == nullptr || run.output == nullptr)
        fail("model: a name outside the table");
    return run;
}

bool names_the_input(name_kind kind)
{
    return kind == INPUT || kind == SAME_AS_INPUT || kind == LINK_TO_INPUT;
}

// The plain image of an input, with the fields that do not depend on the
// time of the run; build_time and the CRC mode's fields are checked apart.
void plain_image(const std::vector<uint8_t>& input, int mode, std::vector<uint8_t>& image)
{
    image.assign(input.begin(), input.end());
    image.resize((input.size() + 511) / 512 * 512, 0x55);
    auto put = [&](size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            image[at + i] = uint8_t(value >> (8 * i));
    };
    put(0x04, 0x41676D69u);
    put(0x1C, uint32_t(mode));
    put(0x20, uint32_t(image.size()));
    put(0x2C, 0);
}

void check_plain_image(const std::vector<uint8_t>& written, const std::vector<uint8_t>& input,
                       int mode, time_t before, time_t after)
{
    static std::vector<uint8_t> expected; // kept: fresh memory costs more than the checks
    plain_image(input, mode, expected);
    if (written.size() != expected.size())
        fail("image length");
    const uint32_t build_time = word_at(written, 0x28);
    if (build_time < uint32_t(before) || build_time > uint32_t(after))
        fail("build_time is not the time of the run");
    for (size_t i = 0x28; i < 0x2C; ++i)
        expected[i] = written[i];
    if (mode == 11) {
        const uint32_t body_crc = reference_crc32(expected.data() + 128, expected.size() - 128);
        if (word_at(written, 0x08) != body_crc)
            fail("image_crc");
        for (size_t i = 0x08; i < 0x0C; ++i)
            expected[i] = written[i];
        if (word_at(written, 0x6C) != reference_crc32(expected.data(), 0x6C))
            fail("header_crc");
        for (size_t i = 0x6C; i < 0x70; ++i)
            expected[i] = written[i];
    }
    if (written != expected)
        fail("image bytes (header fields kept, body or 0x55 fill)");
}

void check_usb_image(const std::vector<uint8_t>& written, const std::vector<uint8_t>& input,
                     time_t before, time_t after)
{
    const size_t payload = (input.size() + 511) / 512 * 512;
    if (written.size() != 2048 + payload)
        fail("USB image length");
    const uint32_t block_header[7] = {0xE6000010u, 0, 0, 0x3c9d1f47u, 0x5a0be6d2u};
    for (size_t word = 0; word < 512; ++word) {
        if (word == 5 || word == 6)
            continue;
        const uint32_t want = word < 7 ? block_header[word] : 0;
        if (word_at(written, word * 4) != want)
            fail("USB block header word");
    }
    if (word_at(written, 0x18) != payload)
        fail("payload_size");

    uint32_t key[4];
    for (int i = 0; i < 4; ++i)
        key[i] = uint32_t(key_bytes[4 * i]) | uint32_t(key_bytes[4 * i + 1]) << 8 |
                 uint32_t(key_bytes[4 * i + 2]) << 16 | uint32_t(key_bytes[4 * i + 3]) << 24;
    static std::vector<uint8_t> plain;
    plain.resize(payload);
    uint32_t chain[2] = {0x3c9d1f47u, 0x5a0be6d2u};
    for (size_t at = 0; at < payload; at += 8) {
        const uint32_t block[2] = {word_at(written, 2048 + at), word_at(written, 2048 + at + 4)};
        uint32_t out[2];
        reference_tea_decipher(block, out, key);
        for (int w = 0; w < 2; ++w)
            for (int b = 0; b < 4; ++b)
                plain[at + 4 * w + b] = uint8_t((out[w] ^ chain[w]) >> (8 * b));
        chain[0] = block[0];
        chain[1] = block[1];
    }
    if (word_at(written, 0x14) != reference_crc32(plain.data(), plain.size()))
        fail("payload_crc");
    check_plain_image(plain, input, 0, before, after);
}

void reset_scratch(const std::vector<uint8_t>& input)
{
    for (const name_entry& entry : NAMES)
        if (entry.kind == ABSENT && entry.name[0] != '\0')
            unlink(entry.name);
    write_bytes("in.bin", input);
}

// One run of the program on args with in.bin holding input, in the
// scratch folder, judged by the model.
void check_run(const expected_run& run, const std::vector<std::string>& args,
               const std::vector<uint8_t>& input)
{
    reset_scratch(input);
    std::vector<std::string> argv_text = {"bootcast"};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& text : argv_text)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    const time_t before = time(nullptr);
    const int status = bootcast_main(int(argv.size() - 1), argv.data());
    const time_t after = time(nullptr);

    static std::vector<uint8_t> in_after;
    const bool input_kept = read_bytes("in.bin", in_after) && in_after == input;
    if (run.command_error) {
        if (status != -1)
            fail("command line error: status");
        if (!input_kept)
            fail("command line error: in.bin was changed");
        for (const name_entry& entry : NAMES)
            if (entry.kind == ABSENT && entry.name[0] != '\0' && exists(entry.name))
                fail("command line error: a file was created");
        return;
    }

    const name_kind in = run.input->kind, out = run.output->kind;
    const bool device_in = in == DEV_NULL || in == DEV_FULL;
    const bool device_out = out == DEV_NULL || out == DEV_FULL;
    const bool same_file = (names_the_input(in) && names_the_input(out)) || (device_in && in == out);
    const bool unfit_output = out == PIPE || (run.mode == 0 && device_out);
    int want;
    if (!(names_the_input(in) || device_in) || same_file || unfit_output || out == NO_FOLDER)
        want = 9;
    else if (device_in || input.size() < 128 || input.size() > 131072)
        want = -1; // the devices measure 0 bytes
    else if (out == DEV_FULL)
        want = -2;
    else
        want = 0;
    if (status != want) {
        std::fprintf(stderr, "status %d, expected %d\n", status, want);
        fail("status");
    }

    // The regular file that the output name leads to, if any: a new file,
    // or in.bin when a device is the input.
    const char* output_file = out == ABSENT ? run.output->name
                              : names_the_input(out) ? "in.bin"
                                                     : nullptr;
    const bool output_touched = want != 9;
    if (output_file == nullptr || std::strcmp(output_file, "in.bin") != 0 || !output_touched) {
        if (!input_kept)
            fail("in.bin was changed");
    }
    if (output_file == nullptr)
        return;
    static std::vector<uint8_t> written;
    const bool output_exists = read_bytes(output_file, written);
    if (!output_touched) {
        if (out == ABSENT && output_exists)
            fail("refused run created its output");
    } else if (want == -1) {
        if (!output_exists || !written.empty())
            fail("refused input: the output must be left empty");
    } else if (run.mode == 0) {
        check_usb_image(written, input, before, after);
    } else {
        check_plain_image(written, input, run.mode, before, after);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    make_fuzz_scratch("bootcast-fuzz");
    make_test_key_table_bytes(key_bytes);
    write_bytes(KEY_TABLE_FILE, std::vector<uint8_t>(key_bytes, key_bytes + sizeof key_bytes));
    if (mkfifo("fifo", 0600) != 0 || symlink("in.bin", "in-link.bin") != 0 ||
        symlink("/dev/null", "null") != 0 || symlink("/dev/full", "full") != 0)
        fail("cannot make the scratch fixtures");
    leave_fuzz_scratch();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    size_t at = 1;
    const int arg_count = data[0] & 7;
    const bool long_image = (data[0] & 8) != 0;
    size_t long_length = 0;
    if (long_image) {
        if (size < 4)
            return 0;
        long_length = (data[1] | data[2] << 8 | data[3] << 16) % 140000;
        at = 4;
    }
    std::vector<std::string> args;
    for (int i = 0; i < arg_count; ++i) {
        if (at >= size)
            return 0;
        const uint8_t b = data[at++];
        if ((b & 0x80) == 0) {
            args.push_back(NAMES[b % NAME_COUNT].name);
            continue;
        }
        const size_t length = b & 15;
        if (size - at < length)
            return 0;
        std::string option(1, (b & 0x40) ? '/' : '-');
        option.append(reinterpret_cast<const char*>(data + at), length);
        at += length;
        args.push_back(option.c_str()); // an argument ends at its first NUL
    }
    static std::vector<uint8_t> input;
    if (long_image) {
        input.assign(long_length, 0);
        for (size_t i = 0; i < long_length && at < size; ++i)
            input[i] = data[at + i % (size - at)];
    } else {
        input.assign(data + at, data + size);
    }

    const expected_run run = model_command_line(args);
    // A pipe as the input blocks in open until a writer comes: the run
    // would wait for ever, as any program reading a pipe does.
    if (!run.command_error && run.input->kind == PIPE)
        return 0;

    // The run, and everything it leaves, in the scratch folder; libFuzzer's
    // own files are named relative to the folder it started in.
    enter_fuzz_scratch();
    check_run(run, args, input);
    leave_fuzz_scratch();
    return 0;
}
