/*
 * One background thread accepts clients on loopback in turn, parses their Telnet stream byte by
 * byte and handles each COM port request as the script says. The test and that thread share the
 * recorded requests, the data and the current mode under one mutex; the connection number and the
 * stop and hang-up flags are atomic, so waits can watch them without the lock. Floods and stalls
 * are modes that the serving loop looks up at each turn, whether a response or the test set them.
 */
#include "fake_terminal_server.h"

#include "wait_until.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr unsigned char IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
constexpr unsigned char NOP = 241;
constexpr unsigned char COM_PORT = 44;
// The flood's filler is sent in pieces of about this size, as many as the
// socket takes at each turn: the client's socket is never empty for long.
constexpr size_t FILLER_SIZE = 65536;

// Holds whole units only, so fillers sent back to back never break a sequence: a 2-byte unit gives
// 65536 bytes, the 7-byte notice 9363 copies or 65541 bytes.
std::string repeated(const std::string &unit)
{
    std::string filler;
    while (filler.size() < FILLER_SIZE)
        filler += unit;
    return filler;
}

} // namespace

FakeResponse echoed()
{
    return FakeResponse{};
}

// The code travels as the first byte of `bytes`, and take splits it off again: code 101 with value
// "x" is stored as byte 101, then "x".
FakeResponse replied(uint8_t code, const std::string &value)
{
    return FakeResponse{FakeResponse::REPLY, std::string(1, char(code)) + value, ""};
}

FakeResponse quiet()
{
    return FakeResponse{FakeResponse::QUIET, "", ""};
}

FakeResponse stalled()
{
    return FakeResponse{FakeResponse::STALL, "", ""};
}

// The filler holds no IAC, so nothing in it can close the subnegotiation.
FakeResponse endlessSubnegotiation(uint8_t code)
{
    return FakeResponse{FakeResponse::FLOOD, {char(IAC), char(SB), char(COM_PORT), char(code), 0, 0},
                        std::string(FILLER_SIZE, '\0')};
}

FakeResponse nopFlood()
{
    return FakeResponse{FakeResponse::FLOOD, "", repeated({char(IAC), char(NOP)})};
}

FakeResponse noticeFlood()
{
    return FakeResponse{FakeResponse::FLOOD, "", repeated(comReply(107, "\x33"))};
}

std::string comReply(uint8_t code, const std::string &value)
{
    std::string raw{char(IAC), char(SB), char(COM_PORT), char(code)};
    // A 255 in the value is doubled, or the client would take it for the start of a command: 01 FF
    // goes out as 01 FF FF.
    for (char byte : value) {
        raw += byte;
        if (static_cast<unsigned char>(byte) == IAC)
            raw += byte;
    }
    raw += {char(IAC), char(SE)};
    return raw;
}

FakeTerminalServer::~FakeTerminalServer()
{
    stop();
}

bool FakeTerminalServer::start(const FakeServerScript &script, bool ipv6)
{
    script_ = script;
    ipv6_ = ipv6;
    listener_ = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0)
        return false;
    int on = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Set before listening: accepted sockets inherit it, and their window
    // is scaled to it.
    if (script.receiveBuffer > 0)
        setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &script.receiveBuffer, sizeof script.receiveBuffer);
    // Zeroed, so the port stays 0 and bind lets the system choose; getsockname then reads the
    // choice back into the same storage.
    sockaddr_storage storage{};
    socklen_t length;
    if (ipv6) {
        auto *address = reinterpret_cast<sockaddr_in6 *>(&storage);
        address->sin6_family = AF_INET6;
        address->sin6_addr = in6addr_loopback;
        length = sizeof *address;
    } else {
        auto *address = reinterpret_cast<sockaddr_in *>(&storage);
        address->sin_family = AF_INET;
        address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof *address;
    }
    if (bind(listener_, reinterpret_cast<sockaddr *>(&storage), length) != 0 ||
        listen(listener_, 4) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr *>(&storage), &length) != 0) {
        close(listener_);
        listener_ = -1;
        return false;
    }
    port_ = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6 *>(&storage)->sin6_port
                       : reinterpret_cast<sockaddr_in *>(&storage)->sin_port);
    // Started last: serve reads the listener without a lock, and a failure above leaves no thread
    // to join.
    thread_ = std::thread([this] { serve(); });
    return true;
}

// May be called again, as the destructor does after a test's own call. The listener is closed only
// after the join, because serve polls it until it sees the flag.
void FakeTerminalServer::stop()
{
    stopping_ = true;
    if (thread_.joinable())
        thread_.join();
    if (listener_ >= 0)
        close(listener_);
    listener_ = -1;
}

std::string FakeTerminalServer::address() const
{
    return std::string("rfc2217://") + (ipv6_ ? "[::1]" : "127.0.0.1") + ":" + std::to_string(port_);
}

// Sends `raw` whole, waiting at most 5 s for room at a time: a client that
// reads nothing cannot keep the server (and a test waiting on it) for ever.
void FakeTerminalServer::reply(const std::string &raw)
{
    // Callers hold mutex_, and serve resets connection_ under that lock before closing the socket,
    // so this descriptor stays open for the whole call. With no client it is -1 and nothing is
    // sent.
    int fd = connection_;
    size_t done = 0;
    while (fd >= 0 && done < raw.size()) {
        ssize_t n = ::send(fd, raw.data() + done, raw.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        pollfd room{fd, POLLOUT, 0};
        if ((n < 0 && errno != EAGAIN && errno != EINTR) || poll(&room, 1, 5000) <= 0)
            return;
    }
}

bool FakeTerminalServer::send(const std::string &raw)
{
    // Waits without the lock, which serve needs to take in a client. True means a client was
    // there, not that every byte went out: reply gives up quietly on an error or a timeout.
    if (!waitUntil([this] { return connection_ >= 0; }, 5000, 5))
        return false;
    std::lock_guard<std::mutex> hold(mutex_);
    reply(raw);
    return true;
}

// Needs mutex_ held. ECHO, REPLY and QUIET leave the mode alone, so a running flood goes on while
// later requests are answered.
void FakeTerminalServer::startMode(const FakeResponse &response)
{
    if (response.kind == FakeResponse::STALL) {
        mode_ = STALLED;
    } else if (response.kind == FakeResponse::FLOOD) {
        // A large send queue: the client's socket is never empty for long.
        int size = 4 << 20;
        setsockopt(connection_, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        mode_ = FLOODING;
        // Goes out once; sendFlood turns to the filler when this is used up.
        floodPending_ = response.bytes;
        floodFiller_ = response.filler;
    }
}

void FakeTerminalServer::act(const FakeResponse &response)
{
    std::lock_guard<std::mutex> hold(mutex_);
    startMode(response);
}

// Sends as much of the flood as the socket takes now, without waiting.
void FakeTerminalServer::sendFlood(int fd)
{
    for (;;) {
        if (floodPending_.empty())
            floodPending_ = floodFiller_;
        // The unsent tail stays in floodPending_, so the next turn resumes at the exact byte: if
        // 40000 of 65536 are taken, 25536 wait. An empty filler makes a send of nothing, which
        // returns 0 and ends the loop.
        ssize_t n = ::send(fd, floodPending_.data(), floodPending_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0)
            return;
        floodPending_.erase(0, static_cast<size_t>(n));
    }
}

void FakeTerminalServer::hangUp()
{
    hangUp_ = true;
    waitUntil([this] { return connection_ < 0; }, 5000, 5);
}

std::vector<ComRequest> FakeTerminalServer::requests()
{
    // Hands out a copy, so the test can examine it while the thread records more.
    std::lock_guard<std::mutex> hold(mutex_);
    return requests_;
}

std::string FakeTerminalServer::data()
{
    std::lock_guard<std::mutex> hold(mutex_);
    return data_;
}

bool FakeTerminalServer::waitForRequests(size_t count)
{
    // Counts over all connections: requests_ is not cleared for a new client, unlike the index
    // given to `respond`.
    return waitUntil([this, count] { return requests().size() >= count; }, 5000, 5);
}

// Reads the client's stream on its own, byte by byte: data, option
// commands, COM port subnegotiations.
void FakeTerminalServer::take(const unsigned char *bytes, size_t count)
{
    enum { DATA, ESCAPE, OPTION, SUB, SUB_ESCAPE };
    // Runs with mutex_ held. The parser's state is kept in members because a read can end in the
    // middle of a command. A stall begun by a request drops the rest of this buffer too.
    for (size_t at = 0; at < count && mode_ != STALLED; ++at) {
        unsigned char byte = bytes[at];
        switch (state_) {
        case DATA:
            if (byte == IAC)
                state_ = ESCAPE;
            else
                data_ += char(byte);
            break;
        // A doubled IAC is one data byte of 255, and WILL to DONT (251 to 254) need an option byte
        // next. Other commands, such as NOP, are dropped.
        case ESCAPE:
            if (byte == IAC) {
                data_ += char(byte);
                state_ = DATA;
            } else if (byte >= WILL && byte <= DONT) {
                verb_ = byte;
                state_ = OPTION;
            } else if (byte == SB) {
                sub_.clear();
                state_ = SUB;
            } else {
                state_ = DATA;
            }
            break;
        case OPTION:
            state_ = DATA;
            // The script decides only about WILL for the COM port option; other offers get DO, and
            // every DO gets WILL. WONT and DONT are not answered.
            if (verb_ == WILL && byte == COM_PORT) {
                if (script_.comPortAnswer)
                    reply({char(IAC), char(script_.comPortAnswer == 'd' ? DO : DONT), char(COM_PORT)});
            } else if (verb_ == WILL) {
                reply({char(IAC), char(DO), char(byte)});
            } else if (verb_ == DO) {
                reply({char(IAC), char(WILL), char(byte)});
            }
            break;
        case SUB:
            if (byte == IAC)
                state_ = SUB_ESCAPE;
            else
                sub_ += char(byte);
            break;
        case SUB_ESCAPE:
            if (byte == IAC) {
                sub_ += char(byte);
                state_ = SUB;
            } else {
                state_ = DATA;
                // For IAC SB 44 1 0 0 37 128 IAC SE, sub_ holds 44 1 0 0 37 128: command 1, value
                // 0 0 37 128, echoed with code 101. Shorter contents and other options are
                // ignored.
                if (sub_.size() >= 2 && static_cast<unsigned char>(sub_[0]) == COM_PORT) {
                    ComRequest request{static_cast<uint8_t>(sub_[1]), sub_.substr(2)};
                    requests_.push_back(request);
                    // `respond` is called with mutex_ held, so it must not call send, act,
                    // requests or data on this server: the mutex is not recursive and the thread
                    // would block on itself.
                    FakeResponse response = script_.respond ? script_.respond(request, connectionRequests_)
                                                            : echoed();
                    ++connectionRequests_;
                    if (response.kind == FakeResponse::ECHO)
                        reply(comReply(uint8_t(request.command + 100), request.value));
                    else if (response.kind == FakeResponse::REPLY && !response.bytes.empty())
                        reply(comReply(uint8_t(response.bytes[0]), response.bytes.substr(1)));
                    startMode(response);
                }
            }
            break;
        }
    }
}

void FakeTerminalServer::serve()
{
    while (!stopping_) {
        pollfd wait{listener_, POLLIN, 0};
        // The short timeout lets the loop see stopping_ soon when no client comes.
        if (poll(&wait, 1, 20) <= 0)
            continue;
        int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            state_ = 0;
            connectionRequests_ = 0;
            mode_ = ANSWERING;
            floodPending_.clear();
            // Set before the greeting, because reply sends to connection_. Holding the lock across
            // both keeps the test's own bytes behind the greeting.
            connection_ = fd;
            reply(script_.greeting);
        }
        bool open = !script_.closeAtAccept;
        while (open && !stopping_ && !hangUp_) {
            pollfd wait{fd, POLLIN, 0};
            {
                // The mode is read under the lock but the poll runs without it, so the test can
                // call act or send meanwhile. That is why the mode is checked again after the
                // poll.
                std::lock_guard<std::mutex> hold(mutex_);
                if (mode_ == FLOODING)
                    wait.events |= POLLOUT;
                if (mode_ == STALLED)
                    wait.fd = -1; // nothing read: only the pause
            }
            if (poll(&wait, 1, 20) <= 0)
                continue;
            std::lock_guard<std::mutex> hold(mutex_);
            if ((wait.revents & POLLOUT) && mode_ == FLOODING)
                sendFlood(fd);
            if (!(wait.revents & (POLLIN | POLLHUP | POLLERR)) || mode_ == STALLED)
                continue;
            unsigned char buffer[4096];
            ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                break;
            if (n > 0)
                take(buffer, static_cast<size_t>(n));
        }
        {
            std::lock_guard<std::mutex> hold(mutex_);
            connection_ = -1;
        }
        close(fd);
        // Cleared after the close, so the request ends this connection and not the next.
        hangUp_ = false;
    }
}
