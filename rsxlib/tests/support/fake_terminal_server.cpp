#include "fake_terminal_server.h"

#include "wait_until.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr unsigned char IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
constexpr unsigned char COM_PORT = 44;

} // namespace

std::string comReply(uint8_t code, const std::string &value)
{
    std::string raw{char(IAC), char(SB), char(COM_PORT), char(code)};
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
    thread_ = std::thread([this] { serve(); });
    return true;
}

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

void FakeTerminalServer::reply(const std::string &raw)
{
    int fd = connection_;
    size_t done = 0;
    while (fd >= 0 && done < raw.size()) {
        ssize_t n = ::send(fd, raw.data() + done, raw.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

bool FakeTerminalServer::send(const std::string &raw)
{
    if (!waitUntil([this] { return connection_ >= 0; }, 5000, 5))
        return false;
    std::lock_guard<std::mutex> hold(mutex_);
    reply(raw);
    return true;
}

void FakeTerminalServer::hangUp()
{
    hangUp_ = true;
    waitUntil([this] { return connection_ < 0; }, 5000, 5);
}

std::vector<ComRequest> FakeTerminalServer::requests()
{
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
    return waitUntil([this, count] { return requests().size() >= count; }, 5000, 5);
}

// Reads the client's stream on its own, byte by byte: data, option
// commands, COM port subnegotiations.
void FakeTerminalServer::take(const unsigned char *bytes, size_t count)
{
    enum { DATA, ESCAPE, OPTION, SUB, SUB_ESCAPE };
    for (size_t at = 0; at < count; ++at) {
        unsigned char byte = bytes[at];
        switch (state_) {
        case DATA:
            if (byte == IAC)
                state_ = ESCAPE;
            else
                data_ += char(byte);
            break;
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
                if (sub_.size() >= 2 && static_cast<unsigned char>(sub_[0]) == COM_PORT) {
                    ComRequest request{static_cast<uint8_t>(sub_[1]), sub_.substr(2)};
                    requests_.push_back(request);
                    std::string answer;
                    if (!script_.answer) {
                        reply(comReply(uint8_t(request.command + 100), request.value));
                    } else if (script_.answer(request, &answer)) {
                        reply(comReply(uint8_t(answer[0]), answer.substr(1)));
                    }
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
        if (poll(&wait, 1, 20) <= 0)
            continue;
        int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            state_ = 0;
            connection_ = fd;
            reply(script_.greeting);
        }
        bool open = !script_.closeAtAccept;
        while (open && !stopping_ && !hangUp_) {
            pollfd input{fd, POLLIN, 0};
            if (poll(&input, 1, 20) <= 0)
                continue;
            unsigned char buffer[4096];
            ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            std::lock_guard<std::mutex> hold(mutex_);
            take(buffer, static_cast<size_t>(n));
        }
        {
            std::lock_guard<std::mutex> hold(mutex_);
            connection_ = -1;
        }
        close(fd);
        hangUp_ = false;
    }
}
