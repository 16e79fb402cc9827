// bootcheck on fuzzed image files, run in-process on a file in a scratch
// folder, each run judged by a model of the checks written apart from the
// program, from the documented rules of the two formats: CRC-32, the boot
// header, the USB block header, and TEA in cipher-block chaining with the
// test key table. For every file:
//   - the kind, and the checks made with their results, in order: no check
//     passes that the model fails, none fails that the model passes;
//   - the text report names the same checks with the same results, and its
//     one result line gives the verdict, the names and the counts;
//   - the JSON report is well-formed (valid UTF-8, nothing unescaped) and
//     holds the same kind, checks, lists, verdict and exit status;
//   - both runs end with the status the model gives.
//
// Input: the image file's bytes, as they are.

#include "fuzz_scratch.h"
#include "reference_crc32.h"
#include "reference_tea.h"
#include "test_key_table.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

int bootcheck_main(int argc, char* argv[]);

namespace {

// The key table file that this build of bootcheck reads, in the scratch
// folder.
const char* const KEY_TABLE_FILE = BOOTCAST_KEY_TABLE_PATH;
const char* const IMAGE_FILE = "image.bin";
const char* const REPORT_FILE = "report.out";

// The most bootcheck reads of a file: a USB boot image of 131072 bytes of
// payload and one trailing cipher block.
constexpr size_t READ_LIMIT = 2048 + 131072 + 8;

uint32_t keys[64][4];

[[noreturn]] void fail(const char* what, const std::string& detail = "")
{
    std::fprintf(stderr, "bootcheck_report_fuzz: %s\n%s\n", what, detail.c_str());
    std::abort();
}

void write_bytes(const char* name, const uint8_t* bytes, size_t size)
{
    const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool written = fd >= 0 && write(fd, bytes, size) == ssize_t(size);
    if (fd >= 0 && close(fd) != 0)
        written = false;
    if (!written)
        fail("cannot write a scratch file");
}

std::string read_text(const char* name)
{
    std::string text;
    const int fd = open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fail("cannot read the report back");
    char buffer[16384];
    ssize_t count;
    while ((count = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, size_t(count));
    close(fd);
    return text;
}

uint32_t le32(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
           uint32_t(bytes[3]) << 24;
}

// ---- The model -----------------------------------------------------------

struct model_check {
    std::string name;
    std::string result; // "ok", "failed" or "not_checked"
};

struct model {
    std::string kind; // "boot_image", "usb_image" or "unrecognised"
    std::vector<model_check> checks;
};

void add(model& m, const char* name, bool passed)
{
    m.checks.push_back({name, passed ? "ok" : "failed"});
}

// A boot image: the file itself, or the deciphered payload of a USB boot
// image. `held` bytes are at hand; the image as stored is `stored` long.
void model_boot_image(const uint8_t* bytes, size_t held, uint64_t stored, bool in_usb, model& m)
{
    if (held < 128) { // no whole header to check
        add(m, "stored_length", false);
        return;
    }
    const uint32_t boot_mode = le32(bytes + 0x1C);
    const uint32_t image_length = le32(bytes + 0x20);
    add(m, "magic", le32(bytes + 0x04) == 0x41676D69u);
    add(m, "boot_mode", in_usb ? boot_mode == 0 : boot_mode == 10 || boot_mode == 11);
    add(m, "image_length",
        image_length % 512 == 0 && image_length >= 512 && image_length <= 131072);
    add(m, "stored_length", stored == image_length);
    add(m, "zero_word", le32(bytes + 0x2C) == 0);
    if (boot_mode == 11) {
        // The body as stored: up to image_length, or to the end of a
        // shorter image.
        const size_t end = image_length >= 128 && image_length <= held ? image_length : held;
        add(m, "image_crc", le32(bytes + 0x08) == reference_crc32(bytes + 128, end - 128));
        add(m, "header_crc", le32(bytes + 0x6C) == reference_crc32(bytes, 0x6C));
    }
}

bool reserved_words_zero(const uint8_t* bytes)
{
    for (size_t word = 7; word < 512; ++word)
        if (le32(bytes + 4 * word) != 0)
            return false;
    return true;
}

void model_usb_image(const uint8_t* bytes, size_t held, uint64_t length, model& m)
{
    if (held < 2048) {
        add(m, "file_length", false);
        return;
    }
    const uint32_t block_offset = le32(bytes + 0x04);
    const uint32_t key_index = le32(bytes + 0x08);
    const uint32_t chain_start[2] = {le32(bytes + 0x0C), le32(bytes + 0x10)};
    const uint32_t payload_crc = le32(bytes + 0x14);
    const uint32_t payload_size = le32(bytes + 0x18);
    const uint64_t payload_end = 2048 + uint64_t(payload_size);
    const bool size_usable = payload_size % 8 == 0 && payload_size >= 8 && payload_size <= 131072;

    add(m, "tag", le32(bytes) == 0xE6000010u);
    add(m, "key_index", key_index < 64);
    add(m, "chain_iv", chain_start[0] == 0x3c9d1f47u && chain_start[1] == 0x5a0be6d2u);
    add(m, "reserved_words", reserved_words_zero(bytes));
    add(m, "payload_size", size_usable);
    add(m, "block_offset", uint64_t(block_offset) * 2048 + payload_size <= 131072);
    add(m, "file_length", length == payload_end || length == payload_end + 8);
    if (!size_usable || held < payload_end || key_index >= 64) {
        m.checks.push_back({"payload_crc", "not_checked"});
        return;
    }

    // Cipher-block chaining: each plain block is the deciphered cipher
    // block XOR the cipher block before it, the first XOR the chain start.
    static std::vector<uint8_t> plain;
    plain.resize(payload_size);
    uint32_t chain[2] = {chain_start[0], chain_start[1]};
    for (size_t at = 0; at < payload_size; at += 8) {
        const uint32_t block[2] = {le32(bytes + 2048 + at), le32(bytes + 2048 + at + 4)};
        uint32_t out[2];
        reference_tea_decipher(block, out, keys[key_index]);
        for (int w = 0; w < 2; ++w)
            for (int b = 0; b < 4; ++b)
                plain[at + 4 * w + b] = uint8_t((out[w] ^ chain[w]) >> (8 * b));
        chain[0] = block[0];
        chain[1] = block[1];
    }
    const bool crc_matches = reference_crc32(plain.data(), payload_size) == payload_crc;
    add(m, "payload_crc", crc_matches);
    // The boot image inside is checked only when it is what was enciphered.
    if (crc_matches)
        model_boot_image(plain.data(), payload_size, payload_size, true, m);
}

model model_file(const uint8_t* bytes, size_t size)
{
    const size_t held = size < READ_LIMIT ? size : READ_LIMIT;
    auto word_is = [&](size_t offset, uint32_t value) {
        return held >= offset + 4 && le32(bytes + offset) == value;
    };
    // A block header whose tag alone is damaged: words 7 to 511 zero, a
    // payload, and the file as long as the header says.
    auto usb_shape = [&]() {
        if (held < 2048 || !reserved_words_zero(bytes))
            return false;
        const uint64_t payload_size = le32(bytes + 0x18);
        return payload_size != 0 && (size == 2048 + payload_size || size == 2048 + payload_size + 8);
    };
    model m;
    if (word_is(0x04, 0x41676D69u) ||
        (!word_is(0x00, 0xE6000010u) && (word_is(0x1C, 10) || word_is(0x1C, 11)))) {
        m.kind = "boot_image";
        model_boot_image(bytes, held, size, false, m);
    } else if (word_is(0x00, 0xE6000010u) || usb_shape()) {
        m.kind = "usb_image";
        model_usb_image(bytes, held, size, m);
    } else {
        m.kind = "unrecognised";
        add(m, "kind", false);
    }
    return m;
}

std::vector<std::string> names_with(const model& m, const char* result)
{
    std::vector<std::string> names;
    for (const model_check& check : m.checks)
        if (check.result == result)
            names.push_back(check.name);
    return names;
}

int model_status(const model& m)
{
    if (!names_with(m, "failed").empty())
        return 1;
    return names_with(m, "not_checked").empty() ? 0 : 2;
}

// ---- The text report -----------------------------------------------------

std::string joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

void judge_text(const std::string& text, const model& m, size_t size)
{
    const std::string file_line = "File: image.bin, " + std::to_string(size) + " bytes\n";
    if (text.compare(0, file_line.size(), file_line) != 0)
        fail("text: the file line", text);
    std::vector<model_check> shown;
    const std::pair<const char*, const char*> marks[] = {
        {"  ok      ", "ok"}, {"  FAILED  ", "failed"}, {"  --      ", "not_checked"}};
    std::vector<std::string> result_lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos)
            fail("text: the report does not end with a line feed", text);
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.compare(0, 8, "Result: ") == 0)
            result_lines.push_back(line);
        for (const auto& [mark, result] : marks)
            if (line.compare(0, std::strlen(mark), mark) == 0) {
                const size_t name_end = line.find(' ', std::strlen(mark));
                shown.push_back({line.substr(std::strlen(mark), name_end - std::strlen(mark)),
                                 result});
            }
    }
    if (shown.size() != m.checks.size())
        fail("text: not the checks of the model", text);
    for (size_t i = 0; i < shown.size(); ++i)
        if (shown[i].name != m.checks[i].name || shown[i].result != m.checks[i].result)
            fail(("text: check " + m.checks[i].name + " should be " + m.checks[i].result).c_str(),
                 text);

    const std::string total = std::to_string(m.checks.size());
    std::string expected;
    switch (model_status(m)) {
    case 0:
        expected = "Result: passed, all " + total + " checks";
        break;
    case 1:
        expected = "Result: failed: " + joined(names_with(m, "failed")) + " (" +
                   std::to_string(names_with(m, "failed").size()) + " of " + total + " checks)";
        break;
    default:
        expected = "Result: cannot tell, not checked: " + joined(names_with(m, "not_checked")) +
                   " (" + std::to_string(names_with(m, "not_checked").size()) + " of " + total +
                   " checks)";
    }
    if (result_lines.size() != 1 || result_lines[0] != expected)
        fail(("text: the result line should be " + expected).c_str(), text);
    if (text.size() < expected.size() + 1 ||
        text.compare(text.size() - expected.size() - 1, std::string::npos, expected + "\n") != 0)
        fail("text: the result line is not the last", text);
}

// ---- The JSON report -----------------------------------------------------

// A JSON value as RFC 8259 has it; members keep their order.
struct json_value {
    char type = 0; // 'o' object, 'a' array, 's' string, 'n' number, 'b' bool, 'z' null
    std::string text; // a string's value, a number's digits
    std::vector<std::pair<std::string, json_value>> members;
    std::vector<json_value> items;

    const json_value* member(const char* name) const
    {
        for (const auto& [key, value] : members)
            if (key == name)
                return &value;
        return nullptr;
    }
};

struct json_reader {
    const std::string& text;
    size_t at = 0;

    [[noreturn]] void bad(const char* what) const
    {
        fail(("JSON: " + std::string(what) + " at byte " + std::to_string(at)).c_str(), text);
    }

    void blanks()
    {
        while (at < text.size() &&
               (text[at] == ' ' || text[at] == '\n' || text[at] == '\t' || text[at] == '\r'))
            ++at;
    }

    void expect(char c)
    {
        if (at >= text.size() || text[at] != c)
            bad("unexpected character");
        ++at;
    }

    unsigned byte(size_t i) const { return static_cast<unsigned char>(text[i]); }

    // A string, its UTF-8 checked byte by byte; escapes are kept as written
    // apart from \" and \\, which are all the model's names need.
    std::string string()
    {
        expect('"');
        std::string value;
        while (true) {
            if (at >= text.size())
                bad("string without end");
            const unsigned c = byte(at);
            if (c == '"') {
                ++at;
                return value;
            }
            if (c < 0x20)
                bad("unescaped control character");
            if (c == '\\') {
                if (at + 1 >= text.size())
                    bad("escape without end");
                const char e = text[at + 1];
                if (e == 'u') {
                    for (size_t i = at + 2; i < at + 6; ++i)
                        if (i >= text.size() || !std::isxdigit(byte(i)))
                            bad("\\u without four hex digits");
                    value.append(text, at, 6);
                    at += 6;
                } else if (std::strchr("\"\\/bfnrt", e) != nullptr) {
                    value.push_back(e == '"' || e == '\\' ? e : '?');
                    at += 2;
                } else {
                    bad("unknown escape");
                }
                continue;
            }
            // UTF-8: the length from the lead byte, then continuation bytes,
            // no overlong forms, no surrogates, nothing beyond U+10FFFF.
            size_t length = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3
                                       : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
            if (length == 0 || at + length > text.size())
                bad("not UTF-8");
            uint32_t code = length == 1 ? c : c & (0x7Fu >> length);
            for (size_t i = 1; i < length; ++i) {
                if ((byte(at + i) & 0xC0) != 0x80)
                    bad("not UTF-8");
                code = code << 6 | (byte(at + i) & 0x3F);
            }
            const uint32_t lowest[] = {0, 0, 0x80, 0x800, 0x10000};
            if (code < lowest[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
                bad("not UTF-8");
            value.append(text, at, length);
            at += length;
        }
    }

    json_value value()
    {
        blanks();
        json_value v;
        if (at >= text.size())
            bad("no value");
        const char c = text[at];
        if (c == '{') {
            v.type = 'o';
            ++at;
            blanks();
            if (at < text.size() && text[at] == '}') {
                ++at;
                return v;
            }
            while (true) {
                blanks();
                std::string key = string();
                blanks();
                expect(':');
                v.members.emplace_back(key, value());
                blanks();
                if (at < text.size() && text[at] == ',') {
                    ++at;
                    continue;
                }
                expect('}');
                return v;
            }
        }
        if (c == '[') {
            v.type = 'a';
            ++at;
            blanks();
            if (at < text.size() && text[at] == ']') {
                ++at;
                return v;
            }
            while (true) {
                v.items.push_back(value());
                blanks();
                if (at < text.size() && text[at] == ',') {
                    ++at;
                    continue;
                }
                expect(']');
                return v;
            }
        }
        if (c == '"') {
            v.type = 's';
            v.text = string();
            return v;
        }
        for (const char* word : {"true", "false", "null"})
            if (text.compare(at, std::strlen(word), word) == 0) {
                v.type = word[0] == 'n' ? 'z' : 'b';
                at += std::strlen(word);
                return v;
            }
        // Numbers: the writer only ever writes integers.
        const size_t start = at;
        if (text[at] == '-')
            ++at;
        if (at >= text.size() || !std::isdigit(byte(at)) ||
            (text[at] == '0' && at + 1 < text.size() && std::isdigit(byte(at + 1))))
            bad("no value");
        while (at < text.size() && std::isdigit(byte(at)))
            ++at;
        v.type = 'n';
        v.text = text.substr(start, at - start);
        return v;
    }
};

const json_value& need(const json_value& object, const char* name, char type)
{
    const json_value* v = object.member(name);
    if (v == nullptr || v->type != type)
        fail(("JSON: member " + std::string(name) + " missing or of another type").c_str());
    return *v;
}

void judge_names(const json_value& report, const char* list, const model& m, const char* result)
{
    const json_value& array = need(report, list, 'a');
    const std::vector<std::string> names = names_with(m, result);
    bool same = array.items.size() == names.size();
    for (size_t i = 0; same && i < names.size(); ++i)
        same = array.items[i].type == 's' && array.items[i].text == names[i];
    if (!same)
        fail(("JSON: the list " + std::string(list)).c_str());
}

void judge_json(const std::string& text, const model& m, size_t size, int status)
{
    json_reader reader{text};
    const json_value report = reader.value();
    reader.blanks();
    if (reader.at != text.size())
        reader.bad("more after the value");
    if (report.type != 'o')
        fail("JSON: the report is no object", text);
    if (need(report, "file", 's').text != IMAGE_FILE ||
        need(report, "file_length", 'n').text != std::to_string(size))
        fail("JSON: the file and its length", text);
    if (need(report, "kind", 's').text != m.kind)
        fail("JSON: the kind", text);

    std::vector<model_check> shown;
    const char* const sections[] = {"usb_header", "image", "found"};
    for (const char* name : sections) {
        const json_value* section = report.member(name);
        if (section == nullptr)
            continue;
        for (const auto& [check, value] : need(*section, "checks", 'o').members)
            shown.push_back({check, need(value, "result", 's').text});
    }
    bool same = shown.size() == m.checks.size();
    for (size_t i = 0; same && i < shown.size(); ++i)
        same = shown[i].name == m.checks[i].name && shown[i].result == m.checks[i].result;
    if (!same)
        fail("JSON: not the checks of the model", text);
    judge_names(report, "failed", m, "failed");
    judge_names(report, "not_checked", m, "not_checked");
    const char* const verdicts[] = {"passed", "failed", "cannot_tell"};
    if (need(report, "verdict", 's').text != verdicts[status] ||
        need(report, "exit_status", 'n').text != std::to_string(status))
        fail("JSON: the verdict and exit status", text);
}

// ---- The runs ------------------------------------------------------------

// One run of bootcheck on the image file, its standard output caught in a
// scratch file; returns the exit status.
int run_bootcheck(bool json, std::string& out)
{
    char program[] = "bootcheck";
    char json_option[] = "--json";
    char image[] = "image.bin";
    char* argv[4] = {program, image, nullptr, nullptr};
    if (json) {
        argv[1] = json_option;
        argv[2] = image;
    }
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int fd = open(REPORT_FILE, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (saved < 0 || fd < 0 || dup2(fd, STDOUT_FILENO) < 0)
        fail("cannot catch standard output");
    close(fd);
    const int status = bootcheck_main(json ? 3 : 2, argv);
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    out = read_text(REPORT_FILE);
    return status;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    make_fuzz_scratch("bootcheck-fuzz");
    uint8_t key_bytes[1024];
    make_test_key_table_bytes(key_bytes);
    for (int key = 0; key < 64; ++key)
        for (int word = 0; word < 4; ++word)
            keys[key][word] = le32(key_bytes + 16 * key + 4 * word);
    write_bytes(KEY_TABLE_FILE, key_bytes, sizeof key_bytes);
    leave_fuzz_scratch();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const model m = model_file(data, size);
    const int status = model_status(m);

    // The runs, in the scratch folder; libFuzzer's own files are named
    // relative to the folder it started in.
    enter_fuzz_scratch();
    write_bytes(IMAGE_FILE, data, size);
    std::string text, json;
    const int text_status = run_bootcheck(false, text);
    const int json_status = run_bootcheck(true, json);
    leave_fuzz_scratch();

    if (text_status != status || json_status != status)
        fail(("exit status " + std::to_string(text_status) + " and " +
              std::to_string(json_status) + ", the model says " + std::to_string(status))
                 .c_str(),
             text);
    judge_text(text, m, size);
    judge_json(json, m, size, status);
    return 0;
}
