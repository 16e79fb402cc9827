// The COM port control option (RFC 2217): the client's requests and the
// server's replies and notices, as bytes.
#ifndef RSXLIB_COM_PORT_CONTROL_H
#define RSXLIB_COM_PORT_CONTROL_H

#include <cstddef>
#include <cstdint>

// Client-to-server command codes; the server answers each with the code
// plus SERVER_OFFSET.
enum ComPortCommand : uint8_t {
    COM_SIGNATURE = 0,
    COM_SET_BAUDRATE = 1,
    COM_SET_DATASIZE = 2,
    COM_SET_PARITY = 3,
    COM_SET_STOPSIZE = 4,
    COM_SET_CONTROL = 5,
    COM_NOTIFY_LINESTATE = 6,
    COM_NOTIFY_MODEMSTATE = 7,
    COM_FLOWCONTROL_SUSPEND = 8,
    COM_FLOWCONTROL_RESUME = 9,
    COM_SET_LINESTATE_MASK = 10,
    COM_SET_MODEMSTATE_MASK = 11,
    COM_PURGE_DATA = 12,
};
constexpr uint8_t COM_COMMAND_COUNT = 13;
constexpr uint8_t SERVER_OFFSET = 100;

// SET-PARITY values.
constexpr uint8_t PARITY_NONE = 1;
constexpr uint8_t PARITY_ODD = 2;
constexpr uint8_t PARITY_EVEN = 3;

// SET-CONTROL values.
constexpr uint8_t CONTROL_FLOW_NONE = 1;
constexpr uint8_t CONTROL_FLOW_XON_XOFF = 2;
constexpr uint8_t CONTROL_FLOW_HARDWARE = 3;
constexpr uint8_t CONTROL_BREAK_ON = 5;
constexpr uint8_t CONTROL_BREAK_OFF = 6;
constexpr uint8_t CONTROL_DTR_ON = 8;
constexpr uint8_t CONTROL_DTR_OFF = 9;
constexpr uint8_t CONTROL_RTS_ON = 11;
constexpr uint8_t CONTROL_RTS_OFF = 12;

// PURGE-DATA values.
constexpr uint8_t PURGE_RECEIVE = 1;
constexpr uint8_t PURGE_TRANSMIT = 2;
constexpr uint8_t PURGE_BOTH = 3;

// NOTIFY-MODEMSTATE bits.
constexpr uint8_t MODEM_CTS = 0x10;
constexpr uint8_t MODEM_DSR = 0x20;

// What a SET-CONTROL value is about; replies are matched to requests by it,
// because servers answer requests on different lines in any order, or not
// at all.
enum ControlGroup : uint8_t {
    GROUP_OUTBOUND_FLOW,
    GROUP_BREAK,
    GROUP_DTR,
    GROUP_RTS,
    GROUP_INBOUND_FLOW,
    GROUP_UNKNOWN,
};
constexpr uint8_t CONTROL_GROUP_COUNT = GROUP_UNKNOWN;

ControlGroup controlGroup(uint32_t value);

// The longest request: IAC SB option command, a 4-byte value with each
// byte possibly doubled, IAC SE.
constexpr size_t COM_REQUEST_LIMIT = 4 + 8 + 2;

// Writes the request `command` with a value of `size` bytes (1 or 4, most
// significant first) to `out`, escapes done. Returns its length.
size_t comPortRequest(uint8_t command, uint32_t value, size_t size, uint8_t *out);

// A server's subnegotiation of the COM port option, read.
struct ComPortReply {
    uint8_t command; // the client command it answers (code - SERVER_OFFSET)
    bool valid;      // the value had the length the command needs
    uint32_t value;
};

// Reads a subnegotiation's content (after the option byte). False for one
// that is no reply or notice of a known command (too short, a code below
// SERVER_OFFSET, an unknown code).
bool readComPortReply(const uint8_t *content, size_t length, ComPortReply *reply);

#endif
