// Sending a file to a receiver on the port with XMODEM or YMODEM, as a
// board's bootloader takes it (loadx, loady). The protocol runs over a
// small link (send bytes, receive a byte by a deadline, ask whether the
// user wants to stop), so the same code serves rsxterm's port and a
// scripted receiver in the tests, with a clock the tests may drive.
//
// The receiver chooses the check: 'C' asks for CRC-16, NAK for the
// arithmetic checksum. XMODEM sends 128-byte blocks; XMODEM-1K and YMODEM
// send 1024-byte ones (a last part of 128 bytes or less goes in a 128-byte
// block), the last padded with 0x1A. YMODEM first sends block 0 with the
// file's name and size, so the receiver keeps the file's own length, and
// closes the batch with an empty block 0.
#ifndef RSXLIB_TOOLS_FILE_SEND_H
#define RSXLIB_TOOLS_FILE_SEND_H

#include <cstddef>
#include <cstdint>

enum send_protocol { SEND_XMODEM, SEND_XMODEM_1K, SEND_YMODEM };

// The largest file YMODEM carries: receivers keep its size in 32 bits.
constexpr uint64_t YMODEM_MAX_SIZE = 0xffffffffULL;

constexpr int RECEIVE_TIMEOUT = -1; // no byte by the deadline, or a cancel was asked
constexpr int RECEIVE_FAILED = -2;  // the link failed

struct send_link {
    void *context;
    // Sends all the bytes; false when the link failed or the user asked to
    // stop while it waited to write.
    bool (*send)(void *context, const unsigned char *bytes, size_t count);
    // The next byte from the receiver (0-255), RECEIVE_TIMEOUT once the
    // clock reaches `deadline` (or at once when the user asks to stop),
    // RECEIVE_FAILED.
    int (*receive)(void *context, long long deadline);
    // Whether the user asked to stop the transfer.
    bool (*cancelAsked)(void *context);
    // Milliseconds on a steady clock.
    long long (*now)(void *context);
    // The receiver has acknowledged `done` bytes of the file: 0 when it
    // has asked for the first block, then after each block; may be null.
    void (*progress)(void *context, uint64_t done);
};

struct send_file {
    int fd;           // read from where it stands, `size` bytes
    const char *name; // the name in YMODEM's block 0
    uint64_t size;
};

// How long the sender waits and how often it tries.
struct send_limits {
    int startWaitMs;  // for the receiver's first 'C' or NAK
    int answerWaitMs; // for an answer to a block
    int silentWaits;  // answer waits in a row without a byte: the receiver is gone
    int retries;      // NAKs and resends of one block
};
extern const send_limits SEND_LIMITS;

enum send_outcome {
    SEND_DONE,
    SEND_CANCELLED,          // the user stopped it; CAN sent
    SEND_RECEIVER_CANCELLED, // the receiver sent CAN CAN
    SEND_NO_START,           // the receiver never asked to begin
    SEND_NO_ANSWER,          // the receiver fell silent
    SEND_TOO_MANY_RETRIES,   // a block was refused too often; CAN sent
    SEND_LINK_FAILED,        // the port failed
    SEND_FILE_FAILED,        // reading the file failed or it ended early; CAN sent
};

struct send_result {
    send_outcome outcome;
    uint64_t done;     // bytes of the file acknowledged
    bool crc;          // the receiver chose CRC-16
    unsigned resends;  // blocks sent again, in all
    int fileError;     // errno of a failed read (0: the file ended early)
    bool endUnconfirmed; // every block acknowledged, but not the end (EOT)
};

// Sends `file` over `link`; `limits` null for SEND_LIMITS.
send_result sendFile(const send_link &link, send_protocol protocol, const send_file &file,
                     const send_limits *limits = nullptr);

// CRC-16 as XMODEM uses it (polynomial 0x1021, start 0).
uint16_t xmodemCrc(const unsigned char *bytes, size_t count);

// The protocol's name for people: "XMODEM", "XMODEM-1K", "YMODEM".
const char *protocolName(send_protocol protocol);
// The protocol a word names: "xmodem", "xmodem-1k" or "ymodem" (any
// case); false for another word.
bool readProtocol(const char *word, send_protocol *protocol);

#endif
