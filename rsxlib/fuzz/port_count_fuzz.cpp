// rsxCountPorts over arbitrary content of the kernel's port list, served
// in place of /proc/tty/driver/serial (the library's fopen of that path is
// linked to an in-memory stream here), judged by a model of the documented
// rule written apart from the library:
//
// - the list is read in at most 32 pieces, the header line included; a
//   piece is a line, or 76 characters of a longer one, the rest of which
//   makes further pieces;
// - a piece that shows "tx:" and not "unknown" is a present port;
// - each present port whose piece starts its line, and whose line begins
//   with "n:" (after blanks) for n below 32, sets bit n of the mask.
//
// Content with NUL bytes is run but not judged: the list is text, and a
// piece's text ends at a NUL.

#include "rsxlib.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" std::FILE *__real_fopen(const char *path, const char *mode);
extern "C" std::FILE *__real_fopen64(const char *path, const char *mode);

namespace {

const uint8_t *list_data = nullptr;
size_t list_size = 0;

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "port_count_fuzz: %s\n", what);
    std::abort();
}

bool shows(const std::string &piece, const char *text)
{
    return piece.find(text) != std::string::npos;
}

// The number of a line's leading "n:" field, or -1; large numbers stay
// large.
long long leading_number(const std::string &line)
{
    size_t at = line.find_first_not_of(' ');
    if (at == std::string::npos || line[at] < '0' || line[at] > '9')
        return -1;
    long long number = 0;
    for (; at < line.size() && line[at] >= '0' && line[at] <= '9'; ++at)
        number = number > 1000 ? number : number * 10 + (line[at] - '0');
    return at < line.size() && line[at] == ':' ? number : -1;
}

int model_count(const std::string &list, uint32_t *mask)
{
    *mask = 0;
    int count = 0;
    size_t at = 0;
    bool line_start = true;
    for (int reads = 0; reads < 32 && at < list.size(); ++reads) {
        const size_t newline = list.find('\n', at);
        const size_t line_rest = newline == std::string::npos ? list.size() - at : newline - at + 1;
        const size_t length = line_rest < 76 ? line_rest : 76;
        const std::string piece = list.substr(at, length);
        at += length;
        const bool starts_line = line_start;
        line_start = piece.back() == '\n';
        if (shows(piece, "unknown") || !shows(piece, "tx:"))
            continue;
        const long long port = starts_line ? leading_number(piece) : -1;
        if (port >= 0 && port < 32)
            *mask |= 1u << port;
        ++count;
    }
    return count;
}

} // namespace

extern "C" std::FILE *__wrap_fopen(const char *path, const char *mode)
{
    if (list_data != nullptr && std::strcmp(path, "/proc/tty/driver/serial") == 0)
        return fmemopen(const_cast<uint8_t *>(list_data), list_size, mode);
    return __real_fopen(path, mode);
}

// The library is built with 64-bit file offsets: its fopen is fopen64.
extern "C" std::FILE *__wrap_fopen64(const char *path, const char *mode)
{
    if (list_data != nullptr && std::strcmp(path, "/proc/tty/driver/serial") == 0)
        return __wrap_fopen(path, mode);
    return __real_fopen64(path, mode);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const uint8_t no_bytes[1] = {0};
    list_data = size > 0 ? data : no_bytes;
    list_size = size;
    uint32_t mask = 0xA5A5A5A5u;
    const int count = rsxCountPorts(&mask);
    list_data = nullptr;

    const std::string list(reinterpret_cast<const char *>(data), size);
    if (list.find('\0') != std::string::npos)
        return 0;
    uint32_t expected_mask;
    const int expected = model_count(list, &expected_mask);
    if (count != expected || mask != expected_mask) {
        std::fprintf(stderr, "count %d mask %#x, expected %d mask %#x\n", count, mask, expected,
                     expected_mask);
        fail("port count");
    }
    return 0;
}
