// The pieces of a network port that need no network: the address, the
// Telnet decoder and escaping, the option negotiation, the COM port
// requests and replies.
#include "network/com_port_control.h"
#include "network/network_address.h"
#include "network/telnet_codec.h"
#include "network/telnet_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// What a decoder makes of a stream fed in pieces cut at `cuts`: the data,
// and each event as text ("WILL 44", "SB 44 <bytes>").
struct Decoded {
    std::string data;
    std::vector<std::string> events;
};

// Feeds all pieces to one decoder, so its state has to carry over from piece to piece. The cuts
// must ascend and stay within the stream, because a piece's length is end - from in unsigned
// arithmetic; equal cuts give an empty piece, which skips the loop.
Decoded decodeInPieces(const std::string &stream, const std::vector<size_t> &cuts)
{
    TelnetDecoder decoder;
    telnetDecoderStart(&decoder);
    Decoded decoded;
    size_t from = 0;
    std::vector<size_t> ends = cuts;
    ends.push_back(stream.size());
    for (size_t end : ends) {
        const auto *in = reinterpret_cast<const uint8_t *>(stream.data()) + from;
        size_t count = end - from;
        std::vector<uint8_t> data(count + 1);
        while (count > 0) {
            size_t stored = 0;
            TelnetEvent event;
            // One call may use only part of the input and reports at most one event, so it is
            // repeated with what is left. Data and event are copied out before the next call
            // writes to the same buffer.
            size_t used = telnetDecode(&decoder, in, count, data.data(), &stored, &event);
            decoded.data.append(reinterpret_cast<char *>(data.data()), stored);
            // The command is written as its number: WILL (251) for option 1 gives "251 1".
            if (event.kind == TelnetEventKind::OPTION)
                decoded.events.push_back(std::to_string(event.command) + " " + std::to_string(event.option));
            if (event.kind == TelnetEventKind::SUBNEGOTIATION)
                decoded.events.push_back("SB " + std::to_string(event.option) + " " +
                                         std::string(reinterpret_cast<const char *>(event.content), event.length));
            in += used;
            count -= used;
        }
        from = end;
    }
    return decoded;
}

const std::string IAC = "\xff";

TEST(NetworkAddress, TakesNamesAndLiteralsAndRefusesMalformedAddresses)
{
    // The port must be decimal and lie from 1 to 65535: 65535 is taken, 0 and 65536 are refused.
    // It stays text, so 02000 keeps its zero. An IPv6 address needs brackets, which do not become
    // part of the host, since its own colons could not be told from the one before the port.
    struct Case {
        const char *path;
        bool valid;
        const char *host;
        const char *service;
    } cases[] = {
        {"rfc2217://localhost:2000", true, "localhost", "2000"},
        {"rfc2217://192.0.2.7:65535", true, "192.0.2.7", "65535"},
        {"rfc2217://[::1]:1", true, "::1", "1"},
        {"rfc2217://[fe80::1%eth0]:3001", true, "fe80::1%eth0", "3001"},
        {"rfc2217://lab-server.example:4001", true, "lab-server.example", "4001"},
        {"rfc2217://host", false, "", ""},
        {"rfc2217://host:", false, "", ""},
        {"rfc2217://:2000", false, "", ""},
        {"rfc2217://host:0", false, "", ""},
        {"rfc2217://host:65536", false, "", ""},
        {"rfc2217://host:20x0", false, "", ""},
        {"rfc2217://host:2000/", false, "", ""},
        {"rfc2217://::1:2000", false, "", ""},
        {"rfc2217://[::1:2000", false, "", ""},
        {"rfc2217://[::1]2000", false, "", ""},
        {"rfc2217://[]:2000", false, "", ""},
        {"rfc2217://user@host/x:2000", false, "", ""},
        // A leading zero is a decimal port still; text after the port is not one.
        {"rfc2217://host:02000", true, "host", "02000"},
        {"rfc2217://host:2000abc", false, "", ""},
        {"rfc2217://host:2000 ", false, "", ""},
        // Brackets hold any literal the resolver takes, IPv4 too; nothing
        // may stand between the bracket and the colon.
        {"rfc2217://[127.0.0.1]:2000", true, "127.0.0.1", "2000"},
        {"rfc2217://[::1]x:2000", false, "", ""},
        {"rfc2217://[::1] :2000", false, "", ""},
        {"/dev/ttyS0", false, "", ""},
    };
    for (const Case &each : cases) {
        NetworkAddress address;
        EXPECT_EQ(parseNetworkAddress(each.path, &address), each.valid) << each.path;
        // A refused address must leave host and service as empty strings too.
        EXPECT_STREQ(address.host, each.host) << each.path;
        EXPECT_STREQ(address.service, each.service) << each.path;
    }
    // A host of NETWORK_HOST_SIZE characters is already too long and is refused, not cut short.
    std::string longHost = "rfc2217://" + std::string(NETWORK_HOST_SIZE, 'a') + ":2000";
    NetworkAddress address;
    EXPECT_FALSE(parseNetworkAddress(longHost.c_str(), &address));
    EXPECT_TRUE(isNetworkAddress("rfc2217://x"));
    EXPECT_FALSE(isNetworkAddress("RFC2217://x:1"));
    EXPECT_FALSE(isNetworkAddress("./rfc2217://x:1"));
}

TEST(TelnetDecoder, TakesProtocolOutOfDataWhereverTheStreamIsCut)
{
    // In order: an escaped 0xff, WILL 1, a subnegotiation for option 44 with an escaped 0xff in
    // it, a NOP (0xf1) and the undefined command 0x01, the last two leaving no trace. The CR NUL
    // at the end stays as it is. The literal is split before "d", which would otherwise be read as
    // a digit of \x01.
    const std::string stream = "ab" + IAC + IAC + "c" + IAC + "\xfb\x01" + "d" + IAC + "\xfa\x2c\x6a\x03" + IAC +
                               IAC + IAC + "\xf0" + "e" + IAC + "\xf1" + "f\r\n" + IAC + "\x01" + "g\r" + std::string(1, '\0');
    // Every cut, also between an escape byte and the byte after it.
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        for (size_t second = cut; second <= stream.size(); ++second) {
            Decoded decoded = decodeInPieces(stream, {cut, second});
            EXPECT_EQ(decoded.data, std::string("ab\xff") + "cdef\r\ng\r" + std::string(1, '\0'))
                << "cut at " << cut << " and " << second;
            ASSERT_EQ(decoded.events.size(), 2u) << "cut at " << cut;
            EXPECT_EQ(decoded.events[0], "251 1");
            EXPECT_EQ(decoded.events[1], "SB 44 j\x03\xff");
        }
    }
}

TEST(TelnetDecoder, SurvivesWhatHostileServersSend)
{
    struct Case {
        const char *what;
        std::string stream;
        std::string data;
        size_t events;
    } cases[] = {
        {"a subnegotiation longer than the limit is dropped whole",
         "x" + IAC + "\xfa\x2c" + std::string(100000, 'z') + IAC + "\xf0" + "y", "xy", 0},
        {"a subnegotiation that never ends swallows the rest",
         "x" + IAC + "\xfa\x2c\x66" + std::string(5000, 'z'), "x", 0},
        {"an escape inside a subnegotiation starts its command",
         "x" + IAC + "\xfa\x2c\x66" + IAC + "\xfd\x03" + "y", "xy", 1},
        {"a lone escape byte at the end is held, not data",
         "abc" + IAC, "abc", 0},
        {"commands without an option are dropped",
         IAC + "\xf1" + IAC + "\xf9" + IAC + "\xf0" + "k", "k", 0},
        {"a subnegotiation without option is dropped",
         IAC + "\xfa" + IAC + "\xf0" + "k", "k", 0},
    };
    for (const Case &each : cases) {
        // The middle cut adds a split to each case: the 7 bytes of the case without options are
        // cut after 3, between an escape byte and its command 0xf9.
        Decoded decoded = decodeInPieces(each.stream, {each.stream.size() / 2});
        EXPECT_EQ(decoded.data, each.data) << each.what;
        EXPECT_EQ(decoded.events.size(), each.events) << each.what;
    }
}

TEST(TelnetEscape, DoublesTheEscapeByteOnly)
{
    std::string in;
    for (int value = 0; value < 256; ++value)
        in += char(value);
    in += IAC + IAC + "\r\n";
    std::vector<uint8_t> out(2 * in.size());
    size_t length = telnetEscape(reinterpret_cast<const uint8_t *>(in.data()), in.size(), out.data());
    std::string escaped(reinterpret_cast<char *>(out.data()), length);
    std::string expected;
    for (int value = 0; value < 255; ++value)
        expected += char(value);
    // Three pairs: the value 255 that the loop leaves out and the two escape bytes added at the
    // end. The whole is 255 + 6 + 2 = 263 bytes.
    expected += IAC + IAC + IAC + IAC + IAC + IAC + "\r\n";
    EXPECT_EQ(escaped, expected);
    // The first pair sits at 255 and 256, so the cut at 256 parts it, while those at 255 and 257
    // lie on either side.
    EXPECT_EQ(decodeInPieces(escaped, {1, 255, 256, 257}).data, in);
}

std::string answerTo(TelnetOptions *options, uint8_t verb, uint8_t option)
{
    uint8_t out[3];
    size_t length = telnetAnswerOption(options, verb, option, out);
    return std::string(reinterpret_cast<char *>(out), length);
}

TEST(TelnetOptions, AnswersWithoutLoopsAndRefusesWhatItDoesNotKnow)
{
    TelnetOptions options;
    telnetOptionsStart(&options);
    uint8_t asked[16];
    // Five requests of three bytes, 15 in all: WILL for binary, option 3 and the COM port, then DO
    // for binary and option 3. The s suffix keeps the zero byte of option 0, at which a plain
    // literal would end.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(asked), telnetAskOptions(&options, asked)),
              IAC + "\xfb\x00"s + IAC + "\xfb\x03" + IAC + "\xfb\x2c" + IAC + "\xfd\x00"s + IAC + "\xfd\x03");
    // Answers to our requests are not answered again.
    EXPECT_EQ(answerTo(&options, TELNET_DO, OPTION_COM_PORT), "");
    EXPECT_EQ(options.local[OPTION_COM_PORT], OPTION_ON);
    EXPECT_EQ(answerTo(&options, TELNET_WILL, OPTION_BINARY), "");
    // A repeat of what already holds gets no answer; otherwise two sides confirming each other
    // would never stop.
    EXPECT_EQ(answerTo(&options, TELNET_WILL, OPTION_BINARY), "");
    // Unknown options are refused each time; echo is one.
    EXPECT_EQ(answerTo(&options, TELNET_WILL, 1), IAC + "\xfe\x01");
    EXPECT_EQ(answerTo(&options, TELNET_WILL, 1), IAC + "\xfe\x01");
    EXPECT_EQ(answerTo(&options, TELNET_DO, 1), IAC + "\xfc\x01");
    EXPECT_EQ(answerTo(&options, TELNET_DONT, 1), "");
    // A server that turns an option off is agreed with once.
    EXPECT_EQ(answerTo(&options, TELNET_DO, OPTION_BINARY), "");
    EXPECT_EQ(answerTo(&options, TELNET_DONT, OPTION_BINARY), IAC + "\xfc\x00"s);
    EXPECT_EQ(answerTo(&options, TELNET_DONT, OPTION_BINARY), "");
    // After turning the option off the server may turn it on again, this time with a WILL in
    // answer.
    EXPECT_EQ(answerTo(&options, TELNET_DO, OPTION_BINARY), IAC + "\xfb\x00"s);
    // A refused COM port option.
    TelnetOptions refused;
    telnetOptionsStart(&refused);
    // The requests have to be made first, so that the DONT counts as the reply to our WILL and is
    // not answered itself.
    telnetAskOptions(&refused, asked);
    EXPECT_EQ(answerTo(&refused, TELNET_DONT, OPTION_COM_PORT), "");
    EXPECT_EQ(refused.local[OPTION_COM_PORT], OPTION_OFF);
}

TEST(ComPortControl, BuildsRequestsAndReadsReplies)
{
    uint8_t out[COM_REQUEST_LIMIT];
    // The value goes out high byte first, as 00 03 d0 ff, and its last byte is doubled as in data.
    size_t length = comPortRequest(COM_SET_BAUDRATE, 0x0003d0ff, 4, out);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out), length),
              IAC + "\xfa\x2c\x01" + std::string(1, '\0') + "\x03\xd0" + IAC + IAC + IAC + "\xf0");
    // Four value bytes of 0xff make the longest request: 4 bytes in front, 8 for the doubled value
    // and 2 at the end, 14 in all.
    length = comPortRequest(COM_SET_BAUDRATE, 0xffffffff, 4, out);
    EXPECT_EQ(length, COM_REQUEST_LIMIT);
    length = comPortRequest(COM_SET_PARITY, PARITY_EVEN, 1, out);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out), length), IAC + "\xfa\x2c\x03\x03" + IAC + "\xf0");

    // A reply carries the request's code plus 100, so 0x65 (101) answers COM_SET_BAUDRATE (1). A
    // known code can still come with an invalid value: 00 03 d0 90 is 250000, while the two bytes
    // 25 80 are too few for a baud rate.
    struct Case {
        std::string content;
        bool known;
        uint8_t command;
        bool valid;
        uint32_t value;
    } cases[] = {
        {"\x65\x00\x03\xd0\x90"s, true, COM_SET_BAUDRATE, true, 250000},
        {"\x65\x25\x80", true, COM_SET_BAUDRATE, false, 0},
        {"\x66\x07", true, COM_SET_DATASIZE, true, 7},
        {"\x6b\x30", true, COM_NOTIFY_MODEMSTATE, true, 0x30},
        {"\x69", true, COM_SET_CONTROL, false, 0},
        {"\x64ser2net", true, COM_SIGNATURE, true, 0},
        {"\x70\x01", true, COM_PURGE_DATA, true, 1},
        {"\x71\x01", false, 0, false, 0},
        {"\x01\x01", false, 0, false, 0},
        {"", false, 0, false, 0},
    };
    for (const Case &each : cases) {
        ComPortReply reply{};
        EXPECT_EQ(readComPortReply(reinterpret_cast<const uint8_t *>(each.content.data()), each.content.size(), &reply),
                  each.known);
        if (!each.known)
            continue;
        EXPECT_EQ(reply.command, each.command);
        EXPECT_EQ(reply.valid, each.valid);
        // The value of an invalid reply is left unchecked, as it carries no meaning.
        if (each.valid) {
            EXPECT_EQ(reply.value, each.value);
        }
    }
    EXPECT_EQ(controlGroup(CONTROL_FLOW_HARDWARE), GROUP_OUTBOUND_FLOW);
    EXPECT_EQ(controlGroup(CONTROL_BREAK_OFF), GROUP_BREAK);
    EXPECT_EQ(controlGroup(CONTROL_DTR_ON), GROUP_DTR);
    EXPECT_EQ(controlGroup(CONTROL_RTS_OFF), GROUP_RTS);
    // 16 is given as a bare number and still belongs to inbound flow control; 42 lies in no group.
    EXPECT_EQ(controlGroup(16), GROUP_INBOUND_FLOW);
    EXPECT_EQ(controlGroup(42), GROUP_UNKNOWN);
}

} // namespace
