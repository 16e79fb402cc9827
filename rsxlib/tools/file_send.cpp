// The sender's side of XMODEM and YMODEM, one block in flight: each block
// goes out with one send and the answer is read as soon as it comes, so a
// block costs the bytes' time on the line and one turn of the receiver,
// nothing more. Any byte other than ACK, NAK, 'C' and CAN is line noise or
// the receiver's own text (a bootloader's "Ready" line) and is passed
// over; two CANs in a row are the receiver's cancel, one alone is noise.
// A block the receiver refuses, or does not answer, goes again, up to the
// retry limit; a receiver that stays silent for several answer waits in a
// row is gone. Whenever the sender gives up while the receiver may still
// be waiting for blocks, it sends CAN CAN CAN (and more), the protocols'
// cancel, so that a bootloader returns to its prompt at once.
#include "file_send.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <unistd.h>

const send_limits SEND_LIMITS = {60000, 5000, 3, 10};

namespace {

constexpr unsigned char SOH = 0x01;
constexpr unsigned char STX = 0x02;
constexpr unsigned char EOT = 0x04;
constexpr unsigned char ACK = 0x06;
constexpr unsigned char NAK = 0x15;
constexpr unsigned char CAN = 0x18;
constexpr unsigned char PAD = 0x1a;
constexpr unsigned char ASK_CRC = 'C';
constexpr size_t SHORT_BLOCK = 128;
constexpr size_t LONG_BLOCK = 1024;
constexpr size_t CANCEL_BYTES = 5;
constexpr int CLOSE_WAIT_MS = 1500;
constexpr int SETTLE_MS = 50;
constexpr int AFTER_ACK_MS = 1;

struct crc_table {
    uint16_t entries[256];
};

constexpr crc_table makeCrcTable()
{
    crc_table table = {};
    for (unsigned value = 0; value < 256; ++value) {
        unsigned crc = value << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1) & 0xffff;
        table.entries[value] = static_cast<uint16_t>(crc);
    }
    return table;
}

constexpr crc_table CRC_TABLE = makeCrcTable();

enum answer { ANSWER_ACK, ANSWER_NAK, ANSWER_SILENT, ANSWER_END };

struct sender {
    const send_link &link;
    const send_limits &limits;
    send_result result;
    unsigned char block[3 + LONG_BLOCK + 2];
};

void sendCancel(sender &state)
{
    unsigned char cancel[CANCEL_BYTES];
    std::memset(cancel, CAN, sizeof cancel);
    state.link.send(state.link.context, cancel, sizeof cancel);
}

// Ends the transfer with `outcome`; false, for the callers' returns.
bool end(sender &state, send_outcome outcome)
{
    state.result.outcome = outcome;
    if (outcome == SEND_CANCELLED || outcome == SEND_TOO_MANY_RETRIES || outcome == SEND_FILE_FAILED)
        sendCancel(state);
    return false;
}

// Until the line has been quiet for `quietMs`, after a receiver's 'C' or
// NAK and after each ACK: some receivers clear their input just after
// answering (lrzsz's rb), and a block sent at that instant is lost and
// costs a time-out. Repeated asks are taken in passing. False once the
// transfer has ended.
bool settle(sender &state, int quietMs)
{
    bool canceling = false;
    for (;;) {
        int byte = state.link.receive(state.link.context, state.link.now(state.link.context) + quietMs);
        if (byte == RECEIVE_FAILED)
            return end(state, SEND_LINK_FAILED);
        if (state.link.cancelAsked(state.link.context))
            return end(state, SEND_CANCELLED);
        if (byte == RECEIVE_TIMEOUT)
            return true;
        if (byte == CAN && canceling)
            return end(state, SEND_RECEIVER_CANCELLED);
        canceling = byte == CAN;
    }
}

// Waits for the receiver to ask for a block: 'C' or NAK (`asked` gets
// it). False once the transfer has ended.
bool awaitAsk(sender &state, int waitMs, send_outcome silence, unsigned char *asked)
{
    long long deadline = state.link.now(state.link.context) + waitMs;
    bool canceling = false;
    for (;;) {
        if (state.link.cancelAsked(state.link.context))
            return end(state, SEND_CANCELLED);
        int byte = state.link.receive(state.link.context, deadline);
        if (byte == RECEIVE_FAILED)
            return end(state, SEND_LINK_FAILED);
        if (byte == RECEIVE_TIMEOUT) {
            if (state.link.cancelAsked(state.link.context))
                return end(state, SEND_CANCELLED);
            if (state.link.now(state.link.context) >= deadline)
                return end(state, silence);
            continue;
        }
        if (byte == ASK_CRC || byte == NAK) {
            *asked = static_cast<unsigned char>(byte);
            return settle(state, SETTLE_MS);
        }
        if (byte == CAN && canceling)
            return end(state, SEND_RECEIVER_CANCELLED);
        canceling = byte == CAN;
    }
}

// The receiver's answer to what was just sent.
answer awaitAnswer(sender &state)
{
    long long deadline = state.link.now(state.link.context) + state.limits.answerWaitMs;
    bool canceling = false;
    for (;;) {
        if (state.link.cancelAsked(state.link.context)) {
            end(state, SEND_CANCELLED);
            return ANSWER_END;
        }
        int byte = state.link.receive(state.link.context, deadline);
        if (byte == RECEIVE_FAILED) {
            end(state, SEND_LINK_FAILED);
            return ANSWER_END;
        }
        if (byte == RECEIVE_TIMEOUT) {
            if (state.link.now(state.link.context) >= deadline)
                return ANSWER_SILENT;
            continue;
        }
        if (byte == ACK)
            return ANSWER_ACK;
        if (byte == NAK || byte == ASK_CRC)
            return ANSWER_NAK;
        if (byte == CAN && canceling) {
            end(state, SEND_RECEIVER_CANCELLED);
            return ANSWER_END;
        }
        canceling = byte == CAN;
    }
}

// Sends `count` bytes of state.block until the receiver acknowledges them.
bool deliver(sender &state, size_t count)
{
    int silent = 0;
    int refused = 0;
    for (bool first = true;; first = false) {
        if (!first)
            ++state.result.resends;
        if (!state.link.send(state.link.context, state.block, count))
            return end(state, state.link.cancelAsked(state.link.context) ? SEND_CANCELLED : SEND_LINK_FAILED);
        switch (awaitAnswer(state)) {
        case ANSWER_ACK:
            return true;
        case ANSWER_END:
            return false;
        case ANSWER_SILENT:
            if (++silent >= state.limits.silentWaits)
                return end(state, SEND_NO_ANSWER);
            break;
        case ANSWER_NAK:
            silent = 0;
            break;
        }
        if (++refused > state.limits.retries)
            return end(state, SEND_TOO_MANY_RETRIES);
    }
}

// Frames the `size` bytes at state.block + 3 as block `number`.
size_t frame(sender &state, unsigned char number, size_t size)
{
    state.block[0] = size == LONG_BLOCK ? STX : SOH;
    state.block[1] = number;
    state.block[2] = static_cast<unsigned char>(~number);
    unsigned char *data = state.block + 3;
    if (state.result.crc) {
        uint16_t crc = xmodemCrc(data, size);
        data[size] = static_cast<unsigned char>(crc >> 8);
        data[size + 1] = static_cast<unsigned char>(crc);
        return 3 + size + 2;
    }
    unsigned char sum = 0;
    for (size_t index = 0; index < size; ++index)
        sum = static_cast<unsigned char>(sum + data[index]);
    data[size] = sum;
    return 3 + size + 1;
}

// Reads exactly `count` bytes of the file into `into`.
bool readPart(sender &state, int fd, unsigned char *into, size_t count)
{
    while (count > 0) {
        ssize_t got = read(fd, into, count);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            state.result.fileError = got < 0 ? errno : 0;
            return end(state, SEND_FILE_FAILED);
        }
        into += got;
        count -= static_cast<size_t>(got);
    }
    return true;
}

bool sendData(sender &state, send_protocol protocol, const send_file &file)
{
    uint64_t left = file.size;
    unsigned char number = 1;
    while (left > 0) {
        size_t size = protocol != SEND_XMODEM && left > SHORT_BLOCK ? LONG_BLOCK : SHORT_BLOCK;
        size_t part = left < size ? static_cast<size_t>(left) : size;
        unsigned char *data = state.block + 3;
        if (!readPart(state, file.fd, data, part))
            return false;
        std::memset(data + part, PAD, size - part);
        if (!deliver(state, frame(state, number, size)) || !settle(state, AFTER_ACK_MS))
            return false;
        ++number;
        left -= part;
        state.result.done += part;
        if (state.link.progress != nullptr)
            state.link.progress(state.link.context, state.result.done);
    }
    // Every block has been acknowledged. A receiver may end without its
    // answer to EOT arriving (lrzsz's rx, whose last ACK can be lost as it
    // resets its terminal): after a short wait and one more EOT the file
    // counts as sent, with the end unconfirmed.
    state.block[0] = EOT;
    send_limits closing = state.limits;
    closing.answerWaitMs = CLOSE_WAIT_MS;
    closing.silentWaits = 2;
    sender last = {state.link, closing, state.result, {EOT}};
    bool ended = deliver(last, 1);
    state.result.resends = last.result.resends;
    if (ended)
        return true;
    if (last.result.outcome != SEND_NO_ANSWER) {
        state.result = last.result;
        return false;
    }
    state.result.endUnconfirmed = true;
    return true;
}

// YMODEM's block 0: the name and the size in decimal, or all zeros to
// close the batch (`file` null).
bool sendHeader(sender &state, const send_file *file)
{
    unsigned char *data = state.block + 3;
    std::memset(data, 0, LONG_BLOCK);
    size_t size = SHORT_BLOCK;
    if (file != nullptr) {
        size_t nameLength = std::strlen(file->name);
        if (nameLength > LONG_BLOCK - 24)
            nameLength = LONG_BLOCK - 24;
        std::memcpy(data, file->name, nameLength);
        int sizeLength = std::snprintf(reinterpret_cast<char *>(data + nameLength + 1), 24, "%llu",
                                       static_cast<unsigned long long>(file->size));
        if (nameLength + 1 + static_cast<size_t>(sizeLength) + 1 > SHORT_BLOCK)
            size = LONG_BLOCK;
    }
    return deliver(state, frame(state, 0, size));
}

} // namespace

send_result sendFile(const send_link &link, send_protocol protocol, const send_file &file,
                     const send_limits *limits)
{
    sender state = {link, limits != nullptr ? *limits : SEND_LIMITS, {SEND_DONE, 0, false, 0, 0, false}, {}};
    unsigned char asked = 0;
    if (!awaitAsk(state, state.limits.startWaitMs, SEND_NO_START, &asked))
        return state.result;
    state.result.crc = asked == ASK_CRC;
    if (link.progress != nullptr)
        link.progress(link.context, 0);
    if (protocol == SEND_YMODEM) {
        if (!sendHeader(state, &file) || !awaitAsk(state, state.limits.answerWaitMs * state.limits.silentWaits,
                                                   SEND_NO_ANSWER, &asked))
            return state.result;
        state.result.crc = asked == ASK_CRC;
    }
    if (!sendData(state, protocol, file))
        return state.result;
    if (protocol == SEND_YMODEM) {
        // The file is complete once its EOT is acknowledged; a receiver
        // that does not ask for the next file's header has still got it.
        send_result complete = state.result;
        if (!awaitAsk(state, state.limits.answerWaitMs, SEND_DONE, &asked))
            return state.result.outcome == SEND_DONE ? complete : state.result;
        state.result.crc = asked == ASK_CRC;
        // Whatever happens to the closing header, the file has arrived.
        // Some receivers drop what comes just after their 'C' (lrzsz's rb
        // clears its input then), so the header goes again once after a
        // short wait.
        send_limits closing = state.limits;
        closing.answerWaitMs = CLOSE_WAIT_MS;
        closing.silentWaits = 2;
        sender last = {state.link, closing, state.result, {}};
        if (!sendHeader(last, nullptr) && last.result.outcome != SEND_LINK_FAILED)
            return complete;
        return last.result;
    }
    return state.result;
}

uint16_t xmodemCrc(const unsigned char *bytes, size_t count)
{
    uint16_t crc = 0;
    for (size_t index = 0; index < count; ++index)
        crc = static_cast<uint16_t>((crc << 8) ^ CRC_TABLE.entries[((crc >> 8) ^ bytes[index]) & 0xff]);
    return crc;
}

const char *protocolName(send_protocol protocol)
{
    switch (protocol) {
    case SEND_XMODEM:
        return "XMODEM";
    case SEND_XMODEM_1K:
        return "XMODEM-1K";
    default:
        return "YMODEM";
    }
}

bool readProtocol(const char *word, send_protocol *protocol)
{
    if (strcasecmp(word, "xmodem") == 0)
        *protocol = SEND_XMODEM;
    else if (strcasecmp(word, "xmodem-1k") == 0)
        *protocol = SEND_XMODEM_1K;
    else if (strcasecmp(word, "ymodem") == 0)
        *protocol = SEND_YMODEM;
    else
        return false;
    return true;
}
