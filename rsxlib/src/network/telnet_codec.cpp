// The Telnet byte stream in both directions.
//
// Incoming, the decoder is a small state machine that keeps where it stands
// between calls, so that a command or subnegotiation cut by a read boundary
// (even between the escape byte and the byte after it) is taken out whole
// once the rest arrives; data bytes never wait for later input. It owns no
// memory beyond its fixed record: a subnegotiation longer than the limit is
// read to its end and dropped, one that never ends only swallows bytes. An
// escape inside a subnegotiation that is neither a doubled 0xFF nor its end
// closes it as malformed (dropped) and starts the command it announces, so
// that a broken server cannot hide the rest of the stream behind it.
// Commands without an option (NOP, GA, AYT, ...) and invalid command bytes
// are taken out and ignored. The decoder stops after each option command or
// subnegotiation and hands it over, so that its effect (a reply that
// clears the receive buffer, say) lands in the right place of the data.
//
// Outgoing, data needs only the escape byte doubled: in binary mode (RFC
// 856) no other byte is special.
#include "network/telnet_codec.h"

namespace {

enum State : uint8_t {
    DATA,            // plain data
    ESCAPE,          // after IAC in data
    OPTION_CODE,     // after IAC WILL/WONT/DO/DONT: the option comes
    SUB_OPTION,      // after IAC SB: the option comes
    SUB_CONTENT,     // inside a subnegotiation
    SUB_ESCAPE,      // after IAC inside a subnegotiation
};

bool isOptionCommand(uint8_t byte)
{
    return byte >= TELNET_WILL && byte <= TELNET_DONT;
}

void keepSubnegotiationByte(TelnetDecoder *decoder, uint8_t byte)
{
    if (decoder->length < TELNET_SUBNEGOTIATION_LIMIT)
        decoder->content[decoder->length++] = byte;
    else
        decoder->overlong = true;
}

void startSubnegotiation(TelnetDecoder *decoder)
{
    decoder->state = SUB_OPTION;
    decoder->length = 0;
    decoder->overlong = false;
}

// The byte after an escape, in data or (after a malformed subnegotiation)
// anywhere: a command starts or is ignored.
void startCommand(TelnetDecoder *decoder, uint8_t byte)
{
    if (isOptionCommand(byte)) {
        decoder->command = byte;
        decoder->state = OPTION_CODE;
    } else if (byte == TELNET_SB) {
        startSubnegotiation(decoder);
    } else {
        decoder->state = DATA;
    }
}

} // namespace

void telnetDecoderStart(TelnetDecoder *decoder)
{
    decoder->state = DATA;
    decoder->command = 0;
    decoder->option = 0;
    decoder->overlong = false;
    decoder->length = 0;
}

size_t telnetDecode(TelnetDecoder *decoder, const uint8_t *in, size_t count, uint8_t *data,
                    size_t *dataLength, TelnetEvent *event)
{
    *event = TelnetEvent{TelnetEventKind::NONE, 0, 0, nullptr, 0};
    size_t stored = 0;
    size_t at = 0;
    while (at < count) {
        uint8_t byte = in[at++];
        switch (decoder->state) {
        case DATA:
            if (byte == TELNET_IAC)
                decoder->state = ESCAPE;
            else
                data[stored++] = byte;
            break;
        case ESCAPE:
            if (byte == TELNET_IAC) {
                data[stored++] = byte;
                decoder->state = DATA;
            } else {
                startCommand(decoder, byte);
            }
            break;
        case OPTION_CODE:
            decoder->state = DATA;
            *event = TelnetEvent{TelnetEventKind::OPTION, decoder->command, byte, nullptr, 0};
            *dataLength = stored;
            return at;
        case SUB_OPTION:
            decoder->option = byte;
            decoder->state = SUB_CONTENT;
            if (byte == TELNET_IAC) {
                // No option: whatever the escape starts, this one is dropped.
                decoder->overlong = true;
                decoder->state = SUB_ESCAPE;
            }
            break;
        case SUB_CONTENT:
            if (byte == TELNET_IAC)
                decoder->state = SUB_ESCAPE;
            else
                keepSubnegotiationByte(decoder, byte);
            break;
        case SUB_ESCAPE:
            if (byte == TELNET_IAC) {
                keepSubnegotiationByte(decoder, byte);
                decoder->state = SUB_CONTENT;
            } else if (byte == TELNET_SE) {
                decoder->state = DATA;
                if (!decoder->overlong) {
                    *event = TelnetEvent{TelnetEventKind::SUBNEGOTIATION, 0, decoder->option,
                                         decoder->content, decoder->length};
                    *dataLength = stored;
                    return at;
                }
            } else {
                startCommand(decoder, byte);
            }
            break;
        default:
            decoder->state = DATA;
            break;
        }
    }
    *dataLength = stored;
    return at;
}

size_t telnetEscape(const uint8_t *in, size_t count, uint8_t *out)
{
    size_t length = 0;
    for (size_t at = 0; at < count; ++at) {
        out[length++] = in[at];
        if (in[at] == TELNET_IAC)
            out[length++] = TELNET_IAC;
    }
    return length;
}
