// COM port control requests and replies (RFC 2217).
//
// A request is a subnegotiation of the option: the command code and its
// value, the speed in four bytes (network order), everything else in one.
// Value bytes of 0xFF are doubled like any byte inside a subnegotiation.
// The server answers with the code plus 100 and the value it took, and
// sends notices (line and modem state) with codes of their own. A reply
// whose value has the wrong length is kept as invalid, so that a waiting
// request ends at once as refused rather than at its time bound.
#include "network/com_port_control.h"

#include "network/telnet_codec.h"
#include "network/telnet_options.h"

namespace {

// Length of each command's value; the signature's is free.
constexpr size_t VALUE_SIZE[COM_COMMAND_COUNT] = {0, 4, 1, 1, 1, 1, 1, 1, 0, 0, 1, 1, 1};

} // namespace

ControlGroup controlGroup(uint32_t value)
{
    switch (value) {
    case 0: case 1: case 2: case 3: case 17: case 19:
        return GROUP_OUTBOUND_FLOW;
    case 4: case 5: case 6:
        return GROUP_BREAK;
    case 7: case 8: case 9:
        return GROUP_DTR;
    case 10: case 11: case 12:
        return GROUP_RTS;
    case 13: case 14: case 15: case 16: case 18:
        return GROUP_INBOUND_FLOW;
    default:
        return GROUP_UNKNOWN;
    }
}

size_t comPortRequest(uint8_t command, uint32_t value, size_t size, uint8_t *out)
{
    size_t length = 0;
    out[length++] = TELNET_IAC;
    out[length++] = TELNET_SB;
    out[length++] = OPTION_COM_PORT;
    out[length++] = command;
    for (size_t at = size; at > 0; --at) {
        uint8_t byte = static_cast<uint8_t>(value >> (8 * (at - 1)));
        out[length++] = byte;
        if (byte == TELNET_IAC)
            out[length++] = TELNET_IAC;
    }
    out[length++] = TELNET_IAC;
    out[length++] = TELNET_SE;
    return length;
}

bool readComPortReply(const uint8_t *content, size_t length, ComPortReply *reply)
{
    if (length < 1 || content[0] < SERVER_OFFSET || content[0] >= SERVER_OFFSET + COM_COMMAND_COUNT)
        return false;
    reply->command = static_cast<uint8_t>(content[0] - SERVER_OFFSET);
    size_t size = length - 1;
    reply->value = 0;
    if (reply->command == COM_SIGNATURE || reply->command == COM_FLOWCONTROL_SUSPEND ||
        reply->command == COM_FLOWCONTROL_RESUME) {
        reply->valid = true;
        return true;
    }
    reply->valid = size == VALUE_SIZE[reply->command];
    for (size_t at = 0; reply->valid && at < size; ++at)
        reply->value = (reply->value << 8) | content[1 + at];
    return true;
}
