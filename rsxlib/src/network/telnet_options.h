// Telnet option negotiation (RFC 855, with the loop rules of RFC 1143):
// which options each side has on, and the answers the client owes.
#ifndef RSXLIB_TELNET_OPTIONS_H
#define RSXLIB_TELNET_OPTIONS_H

#include <cstddef>
#include <cstdint>

// Options the client works with.
constexpr uint8_t OPTION_BINARY = 0;            // RFC 856
constexpr uint8_t OPTION_SUPPRESS_GO_AHEAD = 3; // RFC 858
constexpr uint8_t OPTION_COM_PORT = 44;         // RFC 2217

// Where one side of one option stands.
enum OptionState : uint8_t {
    OPTION_OFF = 0,
    OPTION_ON,
    OPTION_ASKED, // asked for, no answer yet
};

struct TelnetOptions {
    uint8_t local[256];  // options on our side (we WILL)
    uint8_t remote[256]; // options on the server's side (it WILL)
};

// Starts with every option off.
void telnetOptionsStart(TelnetOptions *options);

// Asks for the options the client wants: WILL BINARY, SUPPRESS-GO-AHEAD
// and COM-PORT-OPTION on our side, DO BINARY and SUPPRESS-GO-AHEAD on the
// server's. Writes the requests to `out` (at least 15 bytes) and returns
// their length.
size_t telnetAskOptions(TelnetOptions *options, uint8_t *out);

// Takes the server's `command` (WILL, WONT, DO or DONT) for `option` and
// writes the answer owed, if any, to `out` (at least 3 bytes). Returns the
// answer's length: 0 when none is owed (an answer to our own request, or
// a request for the state the option is already in).
size_t telnetAnswerOption(TelnetOptions *options, uint8_t command, uint8_t option, uint8_t *out);

#endif
