// A terminal server written for the tests: it speaks enough Telnet and
// RFC 2217 for a client to open a port, records what the client asks, and
// lets a test change its answers or send any bytes at all, to try a client
// on what a real server never does. Listens on 127.0.0.1 (or ::1) on a port
// the system picks; one connection at a time, each served in turn.
#ifndef RSXLIB_TEST_FAKE_TERMINAL_SERVER_H
#define RSXLIB_TEST_FAKE_TERMINAL_SERVER_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One COM port request as the client sent it: command and value bytes.
struct ComRequest {
    uint8_t command;
    std::string value;
};

struct FakeServerScript {
    // Bytes sent as soon as a client connects.
    std::string greeting;
    // Close the connection right after the greeting.
    bool closeAtAccept = false;
    // How to answer WILL COM-PORT-OPTION: 'd' DO, 'n' DONT, 0 not at all.
    char comPortAnswer = 'd';
    // The reply to a COM port request (without IAC SB 44 ... IAC SE: the
    // code and value, escapes are added); false for no reply. Null: echo
    // the request with the code plus 100.
    std::function<bool(const ComRequest &, std::string *)> answer;
};

class FakeTerminalServer {
public:
    ~FakeTerminalServer();
    // Starts listening; `ipv6` for ::1. False when no socket can be had.
    bool start(const FakeServerScript &script, bool ipv6 = false);
    void stop();
    int port() const { return port_; }
    // "rfc2217://127.0.0.1:<port>" or "rfc2217://[::1]:<port>".
    std::string address() const;

    // Sends raw bytes to the connected client (waits up to 5 s for one).
    bool send(const std::string &raw);
    // Ends the current connection.
    void hangUp();
    // What the client has sent so far.
    std::vector<ComRequest> requests();
    std::string data();
    // Waits until `count` requests have come, at most 5 s.
    bool waitForRequests(size_t count);

private:
    void serve();
    void take(const unsigned char *bytes, size_t count);
    void reply(const std::string &raw);

    FakeServerScript script_;
    int listener_ = -1;
    int port_ = 0;
    bool ipv6_ = false;
    std::atomic<int> connection_{-1};
    std::atomic<bool> stopping_{false};
    std::atomic<bool> hangUp_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<ComRequest> requests_;
    std::string data_;
    // Where the reading of the client's stream stands.
    int state_ = 0;
    unsigned char verb_ = 0;
    std::string sub_;
};

// A COM port reply or notice as raw bytes: IAC SB 44 code value IAC SE.
std::string comReply(uint8_t code, const std::string &value);

#endif
