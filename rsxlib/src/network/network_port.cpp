// The operations of the public calls on a port on another machine.
//
// Settings are requests to the server (RFC 2217), and a call that changes
// a setting waits for the server's reply and judges what the server says
// it took. Each such call has one deadline, NETWORK_ANSWER_WAIT_MS from its
// start, for sending its requests and for their replies (a break has one
// for its start and one for its end): a server that stops reading, never
// answers or never stops sending costs the call that long, never more.
// Requests that servers commonly leave unanswered, on ports that have no
// such lines, are not waited for: the modem control outputs (DTR, RTS);
// they still have to be sent by the deadline. What the server says is all the
// client can know: the speed read back is the server's answer, and a
// server may answer with what was asked rather than what its port did.
//
// Data goes through the record's stream (network_stream.cpp); reads wait
// as a local port's do, up to the handle's time-out. When the connection
// ends, the data received before stays readable; after it the port answers
// as a local device that is gone: reads with RSX_ERR_GONE, writes with
// RSX_ERR_WRITE (and errno EIO, as a write on a hung-up terminal), the
// control calls with their own codes, the count of waiting input and the
// flushes silently.
#include "network/network_operations.h"

#include "handle/report.h"
#include "network/network_stream.h"

#include <cerrno>
#include <cstring>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <time.h>

namespace {

// Speeds of the speed indexes, in bit/s (index 0, hang up, has none).
const uint32_t INDEX_SPEEDS[] = {
    0,    50,   75,   110,  134,   150,   200,   300,   600,
    1200, 1800, 2400, 4800, 9600, 19200, 38400, 57600, 115200,
};
static_assert(sizeof INDEX_SPEEDS / sizeof INDEX_SPEEDS[0] == RSX_SPEED_115200 + 1,
              "a speed for every speed index");
// Data-size index 0 is 5 bits.
constexpr uint32_t SMALLEST_SIZE = 5;

// More than 3 % between the two ends garbles a character's last bits.
constexpr long TOLERANCE_PERCENT = 3;

// Modem states the reading calls store, as for a local port.
constexpr int CTS_ASSERTED = 3;
constexpr int CTS_DROPPED = 2;
constexpr int DSR_ASSERTED = 1;
constexpr int DSR_DROPPED = 0;

constexpr char LINE_FEED = '\n';

// Whether the connection has ended. Reads what the socket holds first, so
// that a close already there is seen.
bool gone(NetworkRecord *record)
{
    absorbInput(record);
    return record->gone;
}

bool closeEnough(uint32_t reported, uint32_t wanted)
{
    long long difference = static_cast<long long>(reported) - wanted;
    if (difference < 0)
        difference = -difference;
    return difference * 100 <= static_cast<long long>(wanted) * TOLERANCE_PERCENT;
}

bool answeredWith(const NetworkReply &reply, uint32_t value)
{
    return reply.answered && reply.valid && reply.value == value;
}

// One request and its reply by `deadline`: true when the server answered at all.
bool ask(NetworkRecord *record, uint8_t command, uint32_t value, size_t size, long long deadline)
{
    NetworkReply *slot = replySlot(record, command, value);
    return sendRequest(record, command, value, size, deadline) && awaitReplies(record, &slot, 1, deadline);
}

// A failure of a control call on the port: `code`, or RSX_ERR_DEVICE when
// the connection ended meanwhile (the code a local device that is gone
// gives), unless the call has no other code for that (`goneCode`).
int fail(NetworkRecord *record, int code, const char *operation, int goneCode = RSX_ERR_DEVICE)
{
    return recordFailure(&record->handle, record->gone ? goneCode : code, operation);
}

// The speed request and its judgement: RSX_OK when the server took a
// speed close enough to `wanted`.
int requestSpeed(NetworkRecord *record, uint32_t wanted, long long deadline)
{
    if (!ask(record, COM_SET_BAUDRATE, wanted, 4, deadline))
        return RSX_ERR_SPEED;
    const NetworkReply &reply = record->replies[COM_SET_BAUDRATE];
    if (!reply.valid || !closeEnough(reply.value, wanted))
        return RSX_ERR_SPEED;
    record->speed = reply.value;
    return RSX_OK;
}

uint8_t flowValue(uint32_t options)
{
    if (options & RSX_OPT_HW_FLOW)
        return CONTROL_FLOW_HARDWARE;
    if (options & RSX_OPT_SW_FLOW)
        return CONTROL_FLOW_XON_XOFF;
    return CONTROL_FLOW_NONE;
}

uint8_t parityValue(NetworkRecord *record, int parity)
{
    switch (parity) {
    case RSX_PARITY_EVEN:
        return record->paritySense = PARITY_EVEN;
    case RSX_PARITY_ODD:
        return record->paritySense = PARITY_ODD;
    case RSX_PARITY_IGNORE:
        return record->paritySense;
    default:
        return PARITY_NONE;
    }
}

int readModemState(NetworkRecord *record, int *state, uint8_t bit, int asserted, int dropped,
                   const char *operation)
{
    if (gone(record))
        return recordFailure(&record->handle, RSX_ERR_DEVICE, operation);
    if (record->modemKnown)
        *state = (record->modemState & bit) ? asserted : dropped;
    return record->handle.last_error;
}

int driveLine(NetworkRecord *record, uint8_t value, const char *operation)
{
    if (gone(record) || !sendRequest(record, COM_SET_CONTROL, value, 1, requestDeadline()))
        return recordFailure(&record->handle, RSX_ERR_DEVICE, operation);
    return record->handle.last_error;
}

int purge(NetworkRecord *record, uint8_t queue)
{
    // A server that does not answer, or a connection that has ended, leaves
    // RSX_OK, as a local flush whose failure goes unnoticed.
    if (gone(record))
        return record->handle.last_error;
    record->purgingInput = queue == PURGE_RECEIVE;
    ask(record, COM_PURGE_DATA, queue, 1, requestDeadline());
    if (record->purgingInput) {
        // No reply: what came meanwhile goes as well.
        discardInput(record);
        record->purgingInput = false;
    }
    return record->handle.last_error;
}

// Sleeps `milliseconds`, the whole time even when signals interrupt.
void sleepFor(int milliseconds)
{
    timespec left{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

} // namespace

int netSetParameters(rsx_handle *handle, int speed, int size, int parity)
{
    NetworkRecord *record = networkRecordOf(handle);
    if (parity < RSX_PARITY_NONE || parity > RSX_PARITY_IGNORE)
        return recordFailure(handle, RSX_ERR_PARITY, "rsxSetParameters");
    if (gone(record))
        return recordFailure(handle, RSX_ERR_DEVICE, "rsxSetParameters");

    // All requests first, then all replies: one round trip. A request the
    // server does not take in time is judged as one it does not answer.
    long long deadline = requestDeadline();
    uint32_t bits = SMALLEST_SIZE + static_cast<uint32_t>(size);
    uint8_t parityCode = parityValue(record, parity);
    uint8_t flow = flowValue(handle->options);
    forgetReply(record, COM_SET_BAUDRATE, 0);
    forgetReply(record, COM_SET_DATASIZE, 0);
    forgetReply(record, COM_SET_PARITY, 0);
    forgetReply(record, COM_SET_CONTROL, flow);
    NetworkReply *slots[4];
    int count = 0;
    bool sent = true;
    if (speed == RSX_SPEED_0) {
        // The hang-up of a local line: DTR dropped.
        sent = sendRequest(record, COM_SET_CONTROL, CONTROL_DTR_OFF, 1, deadline);
    } else {
        sent = sendRequest(record, COM_SET_BAUDRATE, INDEX_SPEEDS[speed], 4, deadline);
        slots[count++] = &record->replies[COM_SET_BAUDRATE];
    }
    sent = sent && sendRequest(record, COM_SET_DATASIZE, bits, 1, deadline);
    slots[count++] = &record->replies[COM_SET_DATASIZE];
    sent = sent && sendRequest(record, COM_SET_PARITY, parityCode, 1, deadline);
    slots[count++] = &record->replies[COM_SET_PARITY];
    sent = sent && sendRequest(record, COM_SET_CONTROL, flow, 1, deadline);
    slots[count++] = &record->controls[GROUP_OUTBOUND_FLOW];
    if (sent)
        awaitReplies(record, slots, count, deadline);

    const NetworkReply &speedReply = record->replies[COM_SET_BAUDRATE];
    if (speed != RSX_SPEED_0 &&
        !(speedReply.answered && speedReply.valid && closeEnough(speedReply.value, INDEX_SPEEDS[speed])))
        return fail(record, RSX_ERR_SPEED, "rsxSetParameters");
    if (speed != RSX_SPEED_0)
        record->speed = speedReply.value;
    if (!answeredWith(record->replies[COM_SET_DATASIZE], bits))
        return fail(record, RSX_ERR_DATA_SIZE, "rsxSetParameters");
    if (!answeredWith(record->replies[COM_SET_PARITY], parityCode))
        return fail(record, RSX_ERR_PARITY, "rsxSetParameters");
    // The flow control is applied as on a local line, without a judgement of its own.
    handle->configured = 1;
    return handle->last_error;
}

int netSetStopbits(rsx_handle *handle, int stops)
{
    NetworkRecord *record = networkRecordOf(handle);
    if (gone(record))
        return recordFailure(handle, RSX_ERR_DEVICE, "rsxSetStopbits");
    if (!ask(record, COM_SET_STOPSIZE, static_cast<uint32_t>(stops), 1, requestDeadline()) ||
        !answeredWith(record->replies[COM_SET_STOPSIZE], static_cast<uint32_t>(stops)))
        return fail(record, RSX_ERR_DEVICE, "rsxSetStopbits");
    return handle->last_error;
}

int netSetTimeouts(rsx_handle *handle, int tenths)
{
    (void)tenths;
    // The wait is the record's; a port opened to read at once keeps doing
    // so, as a local one keeps its non-blocking descriptor.
    handle->options &= ~RSX_OPT_IMMEDIATE_READ;
    return handle->last_error;
}

int netSetSpeed(rsx_handle *handle, long bitsPerSecond)
{
    NetworkRecord *record = networkRecordOf(handle);
    if (gone(record))
        return recordFailure(handle, RSX_ERR_SPEED, "rsxSetSpeed");
    uint32_t before = record->speed;
    long long deadline = requestDeadline();
    if (requestSpeed(record, static_cast<uint32_t>(bitsPerSecond), deadline) == RSX_OK)
        return handle->last_error;
    // The server answered with another speed: the previous one goes back,
    // within the same deadline.
    if (record->replies[COM_SET_BAUDRATE].answered && before != 0)
        requestSpeed(record, before, deadline);
    return fail(record, RSX_ERR_SPEED, "rsxSetSpeed", RSX_ERR_SPEED);
}

long netGetSpeed(rsx_handle *handle)
{
    NetworkRecord *record = networkRecordOf(handle);
    if (gone(record)) {
        recordFailure(handle, RSX_ERR_DEVICE, "rsxGetSpeed");
        return -1;
    }
    // Speed 0 asks for the current one.
    const NetworkReply &reply = record->replies[COM_SET_BAUDRATE];
    if (!ask(record, COM_SET_BAUDRATE, 0, 4, requestDeadline()) || !reply.valid || reply.value == 0) {
        fail(record, RSX_ERR_DEVICE, "rsxGetSpeed");
        return -1;
    }
    record->speed = reply.value;
    return static_cast<long>(reply.value);
}

int netSetFlowControl(rsx_handle *handle, int flow)
{
    NetworkRecord *record = networkRecordOf(handle);
    uint8_t value = flow == RSX_FLOW_RTS_CTS    ? CONTROL_FLOW_HARDWARE
                    : flow == RSX_FLOW_XON_XOFF ? CONTROL_FLOW_XON_XOFF
                                                : CONTROL_FLOW_NONE;
    if (gone(record))
        return recordFailure(handle, RSX_ERR_DEVICE, "rsxSetFlowControl");
    if (!ask(record, COM_SET_CONTROL, value, 1, requestDeadline()) ||
        !answeredWith(record->controls[GROUP_OUTBOUND_FLOW], value))
        return fail(record, RSX_ERR_DEVICE, "rsxSetFlowControl");
    return handle->last_error;
}

int netSendBreak(rsx_handle *handle, int milliseconds)
{
    NetworkRecord *record = networkRecordOf(handle);
    if (gone(record))
        return recordFailure(handle, RSX_ERR_DEVICE, "rsxSendBreak");
    // The break starts when the server answers; its value is not judged,
    // since servers answer break requests with a fixed value.
    bool started = ask(record, COM_SET_CONTROL, CONTROL_BREAK_ON, 1, requestDeadline());
    if (started)
        sleepFor(milliseconds);
    bool ended = ask(record, COM_SET_CONTROL, CONTROL_BREAK_OFF, 1, requestDeadline());
    if (!started || !ended)
        return fail(record, RSX_ERR_DEVICE, "rsxSendBreak");
    return handle->last_error;
}

ssize_t netWrite(rsx_handle *handle, const void *data, size_t count, const char *operation,
                 bool waitSent)
{
    NetworkRecord *record = networkRecordOf(handle);
    if (gone(record) || !sendData(record, data, count)) {
        recordFailure(handle, RSX_ERR_WRITE, operation);
        errno = EIO;
        return -1;
    }
    if (waitSent && !waitUntilTaken(record))
        fail(record, RSX_ERR_WRITE, operation, RSX_ERR_WRITE);
    return static_cast<ssize_t>(count);
}

ssize_t netRead(rsx_handle *handle, void *data, size_t count)
{
    NetworkRecord *record = networkRecordOf(handle);
    if (count == 0) {
        // As a local read of nothing.
        handle->last_error = RSX_ERR_TIMED_OUT;
        return 0;
    }
    switch (awaitData(record)) {
    case Arrival::DATA:
        return static_cast<ssize_t>(takeInput(record, data, count));
    case Arrival::TIMED_OUT:
        handle->last_error = RSX_ERR_TIMED_OUT;
        return 0;
    case Arrival::NOTHING_YET:
        return -1;
    case Arrival::GONE:
    default:
        recordFailure(handle, RSX_ERR_GONE, "rsxRead");
        return -1;
    }
}

int netGets(rsx_handle *handle, char *buffer, unsigned int size)
{
    NetworkRecord *record = networkRecordOf(handle);
    unsigned int stored = 0;
    while (stored < size - 1) {
        Arrival arrival = awaitData(record);
        if (arrival == Arrival::TIMED_OUT)
            break;
        if (arrival == Arrival::GONE) {
            recordFailure(handle, RSX_ERR_GONE, "rsxGets");
            return -1;
        }
        if (arrival == Arrival::NOTHING_YET) {
            recordFailure(handle, RSX_ERR_READ, "rsxGets");
            return -1;
        }
        takeInput(record, buffer + stored, 1);
        if (buffer[stored++] == LINE_FEED)
            break;
    }
    buffer[stored] = '\0';
    return static_cast<int>(stored);
}

int netHaveData(rsx_handle *handle)
{
    NetworkRecord *record = networkRecordOf(handle);
    absorbInput(record);
    return static_cast<int>(inputWaiting(record));
}

int netPendingOutput(rsx_handle *handle)
{
    NetworkRecord *record = networkRecordOf(handle);
    if (gone(record)) {
        recordFailure(handle, RSX_ERR_DEVICE, "rsxPendingOutput");
        return -1;
    }
    int queued = 0;
    if (ioctl(handle->port_fd, SIOCOUTQ, &queued) != 0) {
        recordFailure(handle, RSX_ERR_DEVICE, "rsxPendingOutput");
        return -1;
    }
    return queued;
}

int netFlushTxQueue(rsx_handle *handle)
{
    return purge(networkRecordOf(handle), PURGE_TRANSMIT);
}

int netFlushRxQueue(rsx_handle *handle)
{
    return purge(networkRecordOf(handle), PURGE_RECEIVE);
}

int netGetCTS(rsx_handle *handle, int *state)
{
    return readModemState(networkRecordOf(handle), state, MODEM_CTS, CTS_ASSERTED, CTS_DROPPED,
                          "rsxGetCTS");
}

int netGetDSR(rsx_handle *handle, int *state)
{
    return readModemState(networkRecordOf(handle), state, MODEM_DSR, DSR_ASSERTED, DSR_DROPPED,
                          "rsxGetDSR");
}

int netSetRTS(rsx_handle *handle, int on)
{
    return driveLine(networkRecordOf(handle), on ? CONTROL_RTS_ON : CONTROL_RTS_OFF, "rsxSetRTS");
}

int netSetDTR(rsx_handle *handle, int on)
{
    return driveLine(networkRecordOf(handle), on ? CONTROL_DTR_ON : CONTROL_DTR_OFF, "rsxSetDTR");
}

bool netInputReady(rsx_handle *handle)
{
    NetworkRecord *record = networkRecordOf(handle);
    absorbInput(record);
    return inputWaiting(record) > 0 || record->gone;
}
