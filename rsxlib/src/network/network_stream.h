// A port on another machine: the library's record of it and the Telnet
// stream on its socket, both ways.
#ifndef RSXLIB_NETWORK_STREAM_H
#define RSXLIB_NETWORK_STREAM_H

#include "network/com_port_control.h"
#include "network/telnet_codec.h"
#include "network/telnet_options.h"
#include "rsxlib.h"

#include <cstddef>
#include <cstdint>

// Received data kept for the caller. While it is full, nothing more is
// read from the socket, and the server's output waits in the network.
constexpr size_t NETWORK_INPUT_SIZE = 65536;
// Answers to the server's option requests waiting to be sent; a server
// that floods requests without reading loses the answers beyond this.
constexpr size_t NETWORK_OWED_SIZE = 512;
// How long the server has to take a call's requests and answer them, and
// the open for the server to take the COM port option: one deadline per
// call, whatever the server sends or stops taking meanwhile.
constexpr int NETWORK_ANSWER_WAIT_MS = 3000;

// The server's last reply to one command (or group of SET-CONTROL values).
struct NetworkReply {
    bool answered;
    bool valid;
    uint32_t value;
};

// What the library keeps for a port on another machine: the caller's
// handle first, so that a handle pointer is a pointer to its record.
struct NetworkRecord {
    rsx_handle handle;
    TelnetDecoder decoder;
    TelnetOptions options;
    bool gone;              // the connection has ended
    bool immediate;         // reads return at once (RSX_OPT_IMMEDIATE_READ at the open)
    bool sending;           // a send is under way: answers wait in `owed`
    bool purgingInput;      // a receive purge waits for its reply
    bool modemKnown;        // a modem-state notice has come
    uint8_t modemState;     // the last one
    uint8_t paritySense;    // PARITY_EVEN or PARITY_ODD, the last sense asked
    uint32_t speed;         // the speed the server last took, 0 before any
    NetworkReply replies[COM_COMMAND_COUNT];
    NetworkReply controls[CONTROL_GROUP_COUNT];
    size_t owedLength;
    uint8_t owed[NETWORK_OWED_SIZE];
    size_t inputStart;
    size_t inputEnd;
    uint8_t input[NETWORK_INPUT_SIZE];
};

NetworkRecord *networkRecordOf(rsx_handle *handle);

// Microseconds on the monotonic clock, and the moment `milliseconds` from now.
long long monotonicUs();
long long deadlineAfterMs(long long milliseconds);
// The deadline of a call that sends requests: NETWORK_ANSWER_WAIT_MS from now.
long long requestDeadline();

// Starts the stream state of a new record on its connected socket.
void startStream(NetworkRecord *record);

// Reads what the socket has now, without waiting, and takes the protocol
// out of it; data goes to the input. Sets `gone` when the server has closed
// the connection or it failed. False when nothing could be read.
bool absorbInput(NetworkRecord *record);

// Waits until the socket has something to read, at most until `deadlineUs`
// (negative: without limit). False on time-out, also at once when the
// deadline has passed, however much the socket holds: so a loop that reads
// a piece after each wait ends at its deadline under any stream.
bool waitReadable(const NetworkRecord *record, long long deadlineUs);

// Data bytes waiting for the caller.
size_t inputWaiting(const NetworkRecord *record);
// Drops the waiting data bytes.
void discardInput(NetworkRecord *record);
// Moves up to `count` waiting data bytes to `data`; returns how many.
size_t takeInput(NetworkRecord *record, void *data, size_t count);

// How a wait for data ended.
enum class Arrival { DATA, TIMED_OUT, NOTHING_YET, GONE };
// Waits for data as the handle's reads do: up to its time-out, or not at
// all for a port opened to read at once.
Arrival awaitData(NetworkRecord *record);

// Sends data bytes, escaped; waits as long as the server takes them
// (reading what it sends meanwhile), without limit, as a local write waits
// while flow control holds the line. False when the connection ended.
bool sendData(NetworkRecord *record, const void *data, size_t count);

// Waits until the socket has handed every byte sent to the server. False
// when the queue did not shrink for NETWORK_ANSWER_WAIT_MS, or the
// connection ended.
bool waitUntilTaken(NetworkRecord *record);

// Forgets the last reply to a request, so that a wait sees only the next.
void forgetReply(NetworkRecord *record, uint8_t command, uint32_t value);

// Sends a COM port request (`size` value bytes) and forgets the last reply
// to it. False when the connection ended, or when the server did not take
// the request by `deadlineUs` (then, if part of it went out, the stream is
// cut inside a sequence and the connection counts as ended).
bool sendRequest(NetworkRecord *record, uint8_t command, uint32_t value, size_t size,
                 long long deadlineUs);

// Where the reply to a request lands.
NetworkReply *replySlot(NetworkRecord *record, uint8_t command, uint32_t value);

// Waits until every slot in `slots` (`count` of them) is answered, the
// connection ends, or `deadlineUs` passes. True when all came.
bool awaitReplies(NetworkRecord *record, NetworkReply *const *slots, int count, long long deadlineUs);

// Sends `length` bytes of protocol at once, all or nothing visible to the
// stream's order, by `deadlineUs`; false as sendRequest.
bool sendProtocol(NetworkRecord *record, const uint8_t *bytes, size_t length, long long deadlineUs);

#endif
