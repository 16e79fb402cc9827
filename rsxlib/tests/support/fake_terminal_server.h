// A terminal server written for the tests: it speaks enough Telnet and
// RFC 2217 for a client to open a port, records what the client asks, and
// is told, request by request, what to do: answer as asked, answer
// otherwise, keep quiet, stop reading, or flood the client with protocol
// for as long as the connection lasts. A test can also send any bytes at
// all, or start a flood or a stall between calls, to try a client on what
// a real server never does (or does only when its board holds the line).
// Listens on 127.0.0.1 (or ::1) on a port the system picks; one connection
// at a time, each served in turn; every connection starts answering.
#ifndef RSXLIB_TEST_FAKE_TERMINAL_SERVER_H
#define RSXLIB_TEST_FAKE_TERMINAL_SERVER_H

#include <atomic>
#include <cstddef>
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

// What the server does with one COM port request.
struct FakeResponse {
    enum Kind {
        ECHO,  // the reply of a server that took the request: code plus 100, the value asked
        REPLY, // `bytes`: a reply code and its value, framed and escaped by the server
        QUIET, // no reply
        STALL, // no reply, and nothing more read on this connection: the client's send queue fills
        FLOOD, // `bytes` sent as they are, then `filler` again and again while the connection
               // lasts; the server goes on reading and answering
    } kind = ECHO;
    std::string bytes;
    std::string filler;
};

FakeResponse echoed();
FakeResponse replied(uint8_t code, const std::string &value);
FakeResponse quiet();
FakeResponse stalled();
// A subnegotiation that never ends: IAC SB COM-PORT `code` 0 0, then zeros.
FakeResponse endlessSubnegotiation(uint8_t code);
// IAC NOP without end.
FakeResponse nopFlood();
// Modem-state notices (CTS and DSR changed, both on) without end.
FakeResponse noticeFlood();

struct FakeServerScript {
    // Bytes sent as soon as a client connects.
    std::string greeting;
    // Close the connection right after the greeting.
    bool closeAtAccept = false;
    // How to answer WILL COM-PORT-OPTION: 'd' DO, 'n' DONT, 0 not at all.
    char comPortAnswer = 'd';
    // The response to the connection's request number `index` (0 for the
    // first); null: echo every request.
    std::function<FakeResponse(const ComRequest &, size_t index)> respond;
    // The receive buffer of the server's sockets (SO_RCVBUF) in bytes; 0
    // for the system's. A small one makes a stall fill the client's queue
    // after little data.
    int receiveBuffer = 0;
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
    // Does now what a response does: FLOOD or STALL (others do nothing).
    void act(const FakeResponse &response);
    // Ends the current connection.
    void hangUp();
    // What the client has sent so far.
    std::vector<ComRequest> requests();
    std::string data();
    // Waits until `count` requests have come, at most 5 s.
    bool waitForRequests(size_t count);

private:
    enum Mode { ANSWERING, STALLED, FLOODING };

    void serve();
    void take(const unsigned char *bytes, size_t count);
    void reply(const std::string &raw);
    void startMode(const FakeResponse &response);
    void sendFlood(int fd);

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
    // The connection's requests so far, and what the server does now.
    size_t connectionRequests_ = 0;
    Mode mode_ = ANSWERING;
    std::string floodPending_;
    std::string floodFiller_;
};

// A COM port reply or notice as raw bytes: IAC SB 44 code value IAC SE.
std::string comReply(uint8_t code, const std::string &value);

#endif
