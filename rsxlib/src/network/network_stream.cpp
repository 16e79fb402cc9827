// The Telnet stream of a network port.
//
// Everything the server sends is read through absorbInput, the one place
// that turns socket bytes into data and protocol: data goes to the
// record's input (which the reads drain), replies and notices to the
// record's reply slots, option requests to answers. Since the input is
// only read into the room it has, a full input stops the reading and the
// decoded data always fits: nothing grows with what a server sends.
//
// Everything the client sends goes through sendBytes, which sends a whole
// sequence before anything else may follow: an answer owed to the server
// while data is being sent waits in `owed` until the sequence is out, so it
// can never fall between an escape byte and its pair. While a send waits
// for room in the socket it keeps reading, so that a server blocked on
// sending to us cannot block us in turn.
//
// Every wait of a call that sends requests ends at one deadline on the
// monotonic clock, and the deadline is looked at after each piece read or
// sent, not only when the socket is quiet: a server that never stops
// sending protocol bytes wakes every poll at once, and one that stops
// reading never frees room for a request. A request the server did not
// take whole by the deadline fails its call; one cut short leaves the
// stream in the middle of a sequence, so the connection then counts as
// ended. Data has no deadline: a write waits while the server takes
// nothing, as a local write waits while flow control holds the line; the
// data waits follow the handle's read time-out.
#include "network/network_stream.h"

#include <cerrno>
#include <cstring>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>

namespace {

// The most read from the socket at once.
constexpr size_t READ_CHUNK = 16384;
// Data escaped per send: every byte may double.
constexpr size_t SEND_CHUNK = 8192;
// How often a wait for the socket's queue to empty looks.
constexpr long QUEUE_LOOK_NS = 1000000;
// The terminal's longest read time-out, in tenths: longer ones wait this.
constexpr int32_t LONGEST_TIMEOUT_TENTHS = 255;

int remainingMs(long long deadlineUs)
{
    if (deadlineUs < 0)
        return -1;
    long long left = deadlineUs - monotonicUs();
    // Whole milliseconds, rounded up: never short of the deadline.
    return left > 0 ? static_cast<int>((left + 999) / 1000) : 0;
}

// Room for READ_CHUNK bytes at the end of the input, if the waiting data
// can be moved to its front.
size_t inputRoom(NetworkRecord *record)
{
    if (record->inputStart == record->inputEnd)
        discardInput(record);
    if (NETWORK_INPUT_SIZE - record->inputEnd < READ_CHUNK && record->inputStart > 0) {
        size_t waiting = record->inputEnd - record->inputStart;
        std::memmove(record->input, record->input + record->inputStart, waiting);
        record->inputStart = 0;
        record->inputEnd = waiting;
    }
    return NETWORK_INPUT_SIZE - record->inputEnd;
}

void owe(NetworkRecord *record, const uint8_t *answer, size_t length)
{
    if (record->owedLength + length > NETWORK_OWED_SIZE)
        return;
    std::memcpy(record->owed + record->owedLength, answer, length);
    record->owedLength += length;
}

void takeReply(NetworkRecord *record, const ComPortReply &reply)
{
    if (reply.command == COM_NOTIFY_MODEMSTATE) {
        if (reply.valid) {
            record->modemState = static_cast<uint8_t>(reply.value);
            record->modemKnown = true;
        }
        return;
    }
    if (reply.command == COM_SET_CONTROL && !reply.valid)
        return; // no value, no group: answers nothing
    if (reply.command == COM_PURGE_DATA && reply.valid && record->purgingInput &&
        (reply.value == PURGE_RECEIVE || reply.value == PURGE_BOTH)) {
        // Everything before the reply was received before the purge.
        discardInput(record);
        record->purgingInput = false;
    }
    NetworkReply *slot = replySlot(record, reply.command, reply.value);
    *slot = NetworkReply{true, reply.valid, reply.value};
}

void takeEvent(NetworkRecord *record, const TelnetEvent &event)
{
    if (event.kind == TelnetEventKind::OPTION) {
        uint8_t answer[3];
        size_t length = telnetAnswerOption(&record->options, event.command, event.option, answer);
        owe(record, answer, length);
    } else if (event.kind == TelnetEventKind::SUBNEGOTIATION && event.option == OPTION_COM_PORT) {
        ComPortReply reply;
        if (readComPortReply(event.content, event.length, &reply))
            takeReply(record, reply);
    }
}

// Sends `length` bytes, reading the server's output while the socket is
// full, until all are sent, the connection ends or `deadlineUs` passes
// (negative: without limit). How many were sent.
size_t sendWhole(NetworkRecord *record, const uint8_t *bytes, size_t length, long long deadlineUs)
{
    size_t done = 0;
    while (done < length && !record->gone) {
        ssize_t sent = send(record->handle.port_fd, bytes + done, length - done,
                            MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            done += static_cast<size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            record->gone = true;
            break;
        }
        int left = remainingMs(deadlineUs);
        if (left == 0)
            break;
        pollfd wait{record->handle.port_fd, POLLOUT, 0};
        if (inputRoom(record) > 0)
            wait.events |= POLLIN;
        if (poll(&wait, 1, left) < 0 && errno != EINTR)
            break;
        if (wait.revents & POLLIN)
            absorbInput(record);
    }
    return done;
}

// Sends the owed answers, then `bytes`, by `deadlineUs`; answers that come
// meanwhile wait for the next send or read. Answers not sent at all stay
// owed; a sequence cut short ends the connection.
bool sendBytes(NetworkRecord *record, const uint8_t *bytes, size_t length, long long deadlineUs)
{
    if (record->gone)
        return false;
    record->sending = true;
    uint8_t owed[NETWORK_OWED_SIZE];
    size_t owedLength = record->owedLength;
    std::memcpy(owed, record->owed, owedLength);
    record->owedLength = 0;
    size_t owedSent = sendWhole(record, owed, owedLength, deadlineUs);
    size_t sent = owedSent == owedLength ? sendWhole(record, bytes, length, deadlineUs) : 0;
    record->sending = false;
    if (owedSent == owedLength && sent == length)
        return true;
    if ((owedSent > 0 && owedSent < owedLength) || sent > 0) {
        record->gone = true;
    } else if (owedSent == 0 && owedLength > 0) {
        // Still owed, before those that came meanwhile.
        size_t kept = record->owedLength;
        if (kept + owedLength > NETWORK_OWED_SIZE)
            kept = NETWORK_OWED_SIZE - owedLength;
        std::memmove(record->owed + owedLength, record->owed, kept);
        std::memcpy(record->owed, owed, owedLength);
        record->owedLength = owedLength + kept;
    }
    return false;
}

// Sends what answers are owed if the socket takes them now; the rest
// stays owed, in order, for the next send.
void sendOwedNow(NetworkRecord *record)
{
    if (record->sending || record->owedLength == 0 || record->gone)
        return;
    ssize_t sent = send(record->handle.port_fd, record->owed, record->owedLength,
                        MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent <= 0)
        return;
    record->owedLength -= static_cast<size_t>(sent);
    std::memmove(record->owed, record->owed + sent, record->owedLength);
}

} // namespace

NetworkRecord *networkRecordOf(rsx_handle *handle)
{
    return reinterpret_cast<NetworkRecord *>(handle);
}

long long monotonicUs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

long long deadlineAfterMs(long long milliseconds)
{
    return monotonicUs() + milliseconds * 1000;
}

long long requestDeadline()
{
    return deadlineAfterMs(NETWORK_ANSWER_WAIT_MS);
}

void startStream(NetworkRecord *record)
{
    telnetDecoderStart(&record->decoder);
    telnetOptionsStart(&record->options);
    record->paritySense = PARITY_EVEN;
}

bool absorbInput(NetworkRecord *record)
{
    size_t room = inputRoom(record);
    if (record->gone || room == 0)
        return false;
    uint8_t raw[READ_CHUNK];
    ssize_t got = recv(record->handle.port_fd, raw, room < READ_CHUNK ? room : READ_CHUNK,
                       MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return false;
    if (got <= 0) {
        record->gone = true;
        return false;
    }
    size_t at = 0;
    while (at < static_cast<size_t>(got)) {
        size_t stored = 0;
        TelnetEvent event;
        at += telnetDecode(&record->decoder, raw + at, static_cast<size_t>(got) - at,
                           record->input + record->inputEnd, &stored, &event);
        record->inputEnd += stored;
        takeEvent(record, event);
    }
    sendOwedNow(record);
    return true;
}

bool waitReadable(const NetworkRecord *record, long long deadlineUs)
{
    for (;;) {
        int left = remainingMs(deadlineUs);
        if (left == 0)
            return false;
        pollfd wait{record->handle.port_fd, POLLIN, 0};
        int result = poll(&wait, 1, left);
        if (result > 0)
            return true;
        if (result == 0 || errno != EINTR)
            return false;
    }
}

size_t inputWaiting(const NetworkRecord *record)
{
    return record->inputEnd - record->inputStart;
}

void discardInput(NetworkRecord *record)
{
    record->inputStart = 0;
    record->inputEnd = 0;
}

size_t takeInput(NetworkRecord *record, void *data, size_t count)
{
    size_t waiting = inputWaiting(record);
    size_t taken = count < waiting ? count : waiting;
    std::memcpy(data, record->input + record->inputStart, taken);
    record->inputStart += taken;
    return taken;
}

Arrival awaitData(NetworkRecord *record)
{
    if (inputWaiting(record) > 0)
        return Arrival::DATA;
    int32_t tenths = record->handle.read_timeout;
    if (tenths > LONGEST_TIMEOUT_TENTHS)
        tenths = LONGEST_TIMEOUT_TENTHS;
    long long deadline = record->immediate ? 0 : deadlineAfterMs(static_cast<long long>(tenths) * 100);
    for (;;) {
        absorbInput(record);
        if (inputWaiting(record) > 0)
            return Arrival::DATA;
        if (record->gone)
            return Arrival::GONE;
        if (record->immediate)
            return Arrival::NOTHING_YET;
        if (!waitReadable(record, deadline))
            return Arrival::TIMED_OUT;
    }
}

bool sendData(NetworkRecord *record, const void *data, size_t count)
{
    const uint8_t *bytes = static_cast<const uint8_t *>(data);
    uint8_t escaped[2 * SEND_CHUNK];
    for (size_t at = 0; at < count; at += SEND_CHUNK) {
        size_t piece = count - at < SEND_CHUNK ? count - at : SEND_CHUNK;
        if (!sendBytes(record, escaped, telnetEscape(bytes + at, piece, escaped), -1))
            return false;
    }
    return true;
}

bool waitUntilTaken(NetworkRecord *record)
{
    int before = -1;
    long long deadline = 0;
    for (;;) {
        int queued = 0;
        if (record->gone || ioctl(record->handle.port_fd, SIOCOUTQ, &queued) != 0)
            return false;
        if (queued == 0)
            return true;
        if (queued != before) {
            before = queued;
            deadline = deadlineAfterMs(NETWORK_ANSWER_WAIT_MS);
        } else if (monotonicUs() >= deadline) {
            return false;
        }
        timespec pause{0, QUEUE_LOOK_NS};
        nanosleep(&pause, nullptr);
    }
}

bool sendProtocol(NetworkRecord *record, const uint8_t *bytes, size_t length, long long deadlineUs)
{
    return sendBytes(record, bytes, length, deadlineUs);
}

NetworkReply *replySlot(NetworkRecord *record, uint8_t command, uint32_t value)
{
    if (command == COM_SET_CONTROL) {
        ControlGroup group = controlGroup(value);
        if (group != GROUP_UNKNOWN)
            return &record->controls[group];
    }
    return &record->replies[command];
}

void forgetReply(NetworkRecord *record, uint8_t command, uint32_t value)
{
    *replySlot(record, command, value) = NetworkReply{false, false, 0};
}

bool sendRequest(NetworkRecord *record, uint8_t command, uint32_t value, size_t size,
                 long long deadlineUs)
{
    forgetReply(record, command, value);
    uint8_t request[COM_REQUEST_LIMIT];
    return sendBytes(record, request, comPortRequest(command, value, size, request), deadlineUs);
}

bool awaitReplies(NetworkRecord *record, NetworkReply *const *slots, int count, long long deadlineUs)
{
    for (;;) {
        bool all = true;
        for (int index = 0; index < count; ++index)
            all = all && slots[index]->answered;
        if (all)
            return true;
        if (record->gone || !waitReadable(record, deadlineUs))
            return false;
        // A reply behind more unread data than the input holds cannot be
        // seen until the caller reads.
        if (!absorbInput(record) && inputWaiting(record) == NETWORK_INPUT_SIZE)
            return false;
    }
}
