// The protocol reader of network ports (absorbInput, with the Telnet
// decoder, the option answers and the COM port replies behind it), fed a
// server's stream through a socket pair in pieces, judged by a model of the
// Telnet rules written apart from the library, over the whole stream at
// once:
//
// - a byte other than 0xFF (IAC) is data; IAC IAC is one data byte 0xFF;
// - IAC WILL/WONT/DO/DONT and the option byte are taken out;
// - IAC SB starts a subnegotiation, which ends at IAC SE; inside it IAC
//   IAC is a byte of it, and IAC followed by anything else ends it and is
//   read again as a command; all of it is taken out, as is a subnegotiation
//   that never ends;
// - IAC followed by any other byte is taken out, both bytes;
// - a lone IAC at the end of the stream is not data.
//
// Input: byte 0 sets the size of the pieces (1 to 64 bytes), the rest is
// the stream. Checked besides: the data waiting never exceeds the input's
// room, answers owed never exceed theirs, and the close is seen.

#include "network/network_stream.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr unsigned char IAC = 255, SB = 250, SE = 240, WILL = 251, DONT = 254;

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "telnet_stream_fuzz: %s\n", what);
    std::abort();
}

std::string modelData(const std::string &stream)
{
    std::string data;
    size_t n = stream.size();
    size_t at = 0;
    auto byte = [&](size_t i) { return static_cast<unsigned char>(stream[i]); };
    while (at < n) {
        if (byte(at) != IAC) {
            data += stream[at++];
            continue;
        }
        if (at + 1 >= n)
            break;
        unsigned char command = byte(at + 1);
        if (command == IAC) {
            data += stream[at];
            at += 2;
        } else if (command >= WILL && command <= DONT) {
            at += 3;
        } else if (command == SB) {
            size_t scan = at + 2;
            while (scan < n) {
                if (byte(scan) != IAC) {
                    ++scan;
                } else if (scan + 1 < n && byte(scan + 1) == IAC) {
                    scan += 2;
                } else {
                    break;
                }
            }
            if (scan + 1 >= n)
                break; // never ends
            at = byte(scan + 1) == SE ? scan + 2 : scan;
        } else {
            at += 2;
        }
    }
    return data;
}

void drainAnswers(int fd)
{
    char sink[4096];
    while (recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
}

std::string takeAll(NetworkRecord *record)
{
    std::string taken(inputWaiting(record), '\0');
    takeInput(record, &taken[0], taken.size());
    return taken;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    size_t piece = 1 + data[0] % 64;
    std::string stream(reinterpret_cast<const char *>(data) + 1, size - 1);

    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        fail("no socket pair");
    auto *record = static_cast<NetworkRecord *>(std::calloc(1, sizeof(NetworkRecord)));
    record->handle.port_fd = ends[0];
    startStream(record);

    std::string received;
    for (size_t at = 0; at < stream.size(); at += piece) {
        size_t count = stream.size() - at < piece ? stream.size() - at : piece;
        if (send(ends[1], stream.data() + at, count, MSG_NOSIGNAL) != static_cast<ssize_t>(count))
            fail("the socket pair took less than a piece");
        while (absorbInput(record)) {
            if (inputWaiting(record) > NETWORK_INPUT_SIZE || record->owedLength > NETWORK_OWED_SIZE)
                fail("a buffer beyond its room");
        }
        received += takeAll(record);
        drainAnswers(ends[1]);
    }
    close(ends[1]);
    // The close is read like the data: when the socket says there is
    // nothing yet, the reader waits for it to be readable (the end of the
    // stream makes it so) and reads again, a few times at most.
    for (int looks = 0; looks < 5 && !record->gone; ++looks) {
        while (absorbInput(record)) {
        }
        pollfd wait{ends[0], POLLIN, 0};
        if (!record->gone)
            poll(&wait, 1, 1000);
    }
    received += takeAll(record);
    if (!record->gone)
        fail("the close was not seen");
    if (received != modelData(stream))
        fail("the data differs from the model's");
    close(ends[0]);
    std::free(record);
    return 0;
}
