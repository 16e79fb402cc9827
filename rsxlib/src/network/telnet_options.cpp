// Telnet option negotiation.
//
// Each side of each option is off, on, or asked for. A request that would
// change nothing gets no answer, and an answer to our own request is not
// answered again: so two parties never negotiate in a loop, whatever the
// server sends. An option the client does not know is refused every time
// the server asks for it, which costs one answer per request and no state.
#include "network/telnet_options.h"

#include "network/telnet_codec.h"

#include <cstring>

namespace {


// What the client asks for at the start.
const uint8_t LOCAL_OPTIONS[] = {OPTION_BINARY, OPTION_SUPPRESS_GO_AHEAD, OPTION_COM_PORT};
const uint8_t REMOTE_OPTIONS[] = {OPTION_BINARY, OPTION_SUPPRESS_GO_AHEAD};

template <size_t N>
bool among(const uint8_t (&options)[N], uint8_t option)
{
    for (uint8_t each : options) {
        if (each == option)
            return true;
    }
    return false;
}

size_t command(uint8_t verb, uint8_t option, uint8_t *out)
{
    out[0] = TELNET_IAC;
    out[1] = verb;
    out[2] = option;
    return 3;
}

// One side of one option: the other party asks for it on (`on`) or off.
// `yes` and `no` are the answers this side gives.
size_t answer(uint8_t *state, bool wanted, bool on, uint8_t yes, uint8_t no, uint8_t option,
              uint8_t *out)
{
    if (on) {
        if (*state == OPTION_ON)
            return 0;
        if (!wanted) {
            *state = OPTION_OFF;
            return command(no, option, out);
        }
        bool asked = *state == OPTION_ASKED;
        *state = OPTION_ON;
        return asked ? 0 : command(yes, option, out);
    }
    if (*state == OPTION_OFF)
        return 0;
    bool asked = *state == OPTION_ASKED;
    *state = OPTION_OFF;
    return asked ? 0 : command(no, option, out);
}

} // namespace

void telnetOptionsStart(TelnetOptions *options)
{
    std::memset(options, OPTION_OFF, sizeof *options);
}

size_t telnetAskOptions(TelnetOptions *options, uint8_t *out)
{
    size_t length = 0;
    for (uint8_t option : LOCAL_OPTIONS) {
        options->local[option] = OPTION_ASKED;
        length += command(TELNET_WILL, option, out + length);
    }
    for (uint8_t option : REMOTE_OPTIONS) {
        options->remote[option] = OPTION_ASKED;
        length += command(TELNET_DO, option, out + length);
    }
    return length;
}

size_t telnetAnswerOption(TelnetOptions *options, uint8_t verb, uint8_t option, uint8_t *out)
{
    switch (verb) {
    case TELNET_DO:
    case TELNET_DONT:
        return answer(&options->local[option], among(LOCAL_OPTIONS, option), verb == TELNET_DO,
                      TELNET_WILL, TELNET_WONT, option, out);
    case TELNET_WILL:
    case TELNET_WONT:
        return answer(&options->remote[option], among(REMOTE_OPTIONS, option), verb == TELNET_WILL,
                      TELNET_DO, TELNET_DONT, option, out);
    default:
        return 0;
    }
}
