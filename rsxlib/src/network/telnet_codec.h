// The Telnet byte stream (RFC 854, 855): data with the escape byte doubled,
// option commands and subnegotiations taken out of it.
#ifndef RSXLIB_TELNET_CODEC_H
#define RSXLIB_TELNET_CODEC_H

#include <cstddef>
#include <cstdint>

// Telnet commands.
constexpr uint8_t TELNET_IAC = 255;  // interpret as command: the escape byte
constexpr uint8_t TELNET_DONT = 254;
constexpr uint8_t TELNET_DO = 253;
constexpr uint8_t TELNET_WONT = 252;
constexpr uint8_t TELNET_WILL = 251;
constexpr uint8_t TELNET_SB = 250;    // subnegotiation begins
constexpr uint8_t TELNET_SE = 240;    // subnegotiation ends

// The longest subnegotiation kept, option byte not counted. The longest of
// the COM port option is a signature text; anything longer is dropped.
constexpr size_t TELNET_SUBNEGOTIATION_LIMIT = 64;

enum class TelnetEventKind : uint8_t {
    NONE,           // only data (or nothing) came
    OPTION,         // WILL, WONT, DO or DONT for an option
    SUBNEGOTIATION, // a complete subnegotiation that fit within the limit
};

struct TelnetEvent {
    TelnetEventKind kind;
    uint8_t command;        // OPTION: TELNET_WILL, _WONT, _DO or _DONT
    uint8_t option;         // OPTION and SUBNEGOTIATION: the option's code
    const uint8_t *content; // SUBNEGOTIATION: its bytes after the option, escapes undone
    size_t length;          //   (valid until the next call)
};

// Where the decoder stands between two pieces of the stream: a sequence may
// be cut anywhere, also right after the escape byte.
struct TelnetDecoder {
    uint8_t state;
    uint8_t command;
    uint8_t option;
    bool overlong;
    size_t length;
    uint8_t content[TELNET_SUBNEGOTIATION_LIMIT];
};

// Starts a decoder at the beginning of a stream.
void telnetDecoderStart(TelnetDecoder *decoder);

// Decodes from `in` (`count` bytes) until the next event or the end of the
// input, whichever is first; data bytes go to `data`, which must hold
// `count` bytes, and their number to *`dataLength`. Returns the number of
// input bytes consumed; `event` says what ended the piece (NONE when the
// input ran out). Call again with the rest of the input after an event.
size_t telnetDecode(TelnetDecoder *decoder, const uint8_t *in, size_t count, uint8_t *data,
                    size_t *dataLength, TelnetEvent *event);

// Copies `count` data bytes to `out` with every escape byte doubled; `out`
// holds 2 * `count` bytes. Returns the length written.
size_t telnetEscape(const uint8_t *in, size_t count, uint8_t *out);

#endif
