// Network addresses: "rfc2217://" followed by the host and the TCP port,
// as in a URL (RFC 3986): an IPv6 literal stands in brackets, because its
// colons would otherwise not tell where the port begins. The host is
// passed on as written, to the system's resolver, which takes names,
// IPv4 and IPv6 literals alike.
#include "network/network_address.h"

#include <cstring>

namespace {

constexpr long LARGEST_PORT = 65535;

// Reads the decimal port: digits only, 1 to 65535, at most 5 digits.
bool readPort(const char *text, char *service)
{
    size_t length = std::strlen(text);
    if (length == 0 || length >= NETWORK_SERVICE_SIZE)
        return false;
    long value = 0;
    for (size_t at = 0; at < length; ++at) {
        if (text[at] < '0' || text[at] > '9')
            return false;
        value = value * 10 + (text[at] - '0');
    }
    if (value < 1 || value > LARGEST_PORT)
        return false;
    std::memcpy(service, text, length + 1);
    return true;
}

bool copyHost(const char *start, size_t length, char *host)
{
    if (length == 0 || length >= NETWORK_HOST_SIZE)
        return false;
    std::memcpy(host, start, length);
    host[length] = '\0';
    return true;
}

} // namespace

bool isNetworkAddress(const char *path)
{
    return std::strncmp(path, NETWORK_SCHEME, NETWORK_SCHEME_LENGTH) == 0;
}

namespace {

bool splitAddress(const char *path, NetworkAddress *address)
{
    if (!isNetworkAddress(path))
        return false;
    const char *rest = path + NETWORK_SCHEME_LENGTH;
    const char *colon;
    if (rest[0] == '[') {
        const char *close = std::strchr(rest, ']');
        if (close == nullptr || close[1] != ':')
            return false;
        if (!copyHost(rest + 1, static_cast<size_t>(close - rest - 1), address->host))
            return false;
        colon = close + 1;
    } else {
        colon = std::strchr(rest, ':');
        // A second colon: an IPv6 literal without brackets.
        if (colon == nullptr || std::strchr(colon + 1, ':') != nullptr)
            return false;
        if (std::memchr(rest, '[', static_cast<size_t>(colon - rest)) != nullptr ||
            std::memchr(rest, ']', static_cast<size_t>(colon - rest)) != nullptr ||
            std::memchr(rest, '/', static_cast<size_t>(colon - rest)) != nullptr)
            return false;
        if (!copyHost(rest, static_cast<size_t>(colon - rest), address->host))
            return false;
    }
    return readPort(colon + 1, address->service);
}

} // namespace

bool parseNetworkAddress(const char *path, NetworkAddress *address)
{
    std::memset(address, 0, sizeof *address);
    if (splitAddress(path, address))
        return true;
    std::memset(address, 0, sizeof *address);
    return false;
}
