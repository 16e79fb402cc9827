// Port names and the count of ports that the kernel's serial driver
// reports as present.
#include "rsxlib.h"

#include "handle/report.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char *PORT_LIST = "/proc/tty/driver/serial";
constexpr int NAME_LIMIT = 24;
// Each read takes at most 76 characters; at most 32 reads, header included.
constexpr int LIST_TEXT_SIZE = 77;
constexpr int LIST_READS = 32;
constexpr int MASK_BITS = 32;

// The port number of a list line's leading "n:" field, or -1.
int leadingPortNumber(const char *text)
{
    while (*text == ' ')
        ++text;
    if (*text < '0' || *text > '9')
        return -1;
    int number = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        if (number <= MASK_BITS)
            number = number * 10 + (*text - '0');
    }
    return *text == ':' ? number : -1;
}

} // namespace

char *rsxPortName(int number, char *buffer)
{
    if (buffer == nullptr) {
        reportFailure(nullptr, RSX_ERR_NULL, "rsxPortName");
        return nullptr;
    }
    std::snprintf(buffer, NAME_LIMIT, "/dev/ttyS%d", number);
    return buffer;
}

int rsxCountPorts(uint32_t *mask)
{
    if (mask == nullptr) {
        reportFailure(nullptr, RSX_ERR_NULL, "rsxCountPorts");
        return -1;
    }
    std::FILE *list = std::fopen(PORT_LIST, "r");
    if (list == nullptr) {
        reportFailure(nullptr, RSX_ERR_PORT_LIST, "rsxCountPorts");
        return -1;
    }
    *mask = 0;
    int count = 0;
    bool lineStart = true;
    char text[LIST_TEXT_SIZE];
    for (int reads = 0; reads < LIST_READS; ++reads) {
        if (std::fgets(text, sizeof text, list) == nullptr) {
            if (std::ferror(list))
                count = -1;
            break;
        }
        // Only the first piece of a long line carries its port number.
        bool startsLine = lineStart;
        lineStart = std::strchr(text, '\n') != nullptr;
        if (std::strstr(text, "unknown") != nullptr || std::strstr(text, "tx:") == nullptr)
            continue;
        int port = startsLine ? leadingPortNumber(text) : -1;
        if (port >= 0 && port < MASK_BITS)
            *mask |= 1u << port;
        ++count;
    }
    std::fclose(list);
    return count;
}
