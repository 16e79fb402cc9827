/*
 * Turns the command line into a filled term_options, and stored settings back into words.
 * readOptions() sets the defaults, lets getopt_long() pick out one option at a time and hands its
 * value to a small reader, which returns false unless it can take the whole text. The first
 * refusal is reported through complain() and ends the reading, leaving the record partly filled.
 * formatWord(), flowWord() and escapeName() go the other way, from values to text.
 */
#include "term_options.h"

#include "delay_entry.h"
#include "line_stamp.h"
#include "rsxlib.h"
#include "term_notice.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>

// The defaults in parentheses are plain text, so they must be changed together with the constants
// below and with the defaults that readOptions() sets.
const char *const TERM_HELP =
    "Usage: rsxterm [options] [PORT]\n"
    "Talk to a board's console through a serial port: what is typed goes to the\n"
    "port, what the port sends comes to the terminal, byte for byte.\n"
    "\n"
    "PORT is a device path (/dev/ttyUSB0), a link to one (/dev/serial/by-id/...),\n"
    "a device's name as rsxports lists it (ttyUSB0), or a network port\n"
    "(rfc2217://host:port). Without PORT, the one USB serial port of the machine.\n"
    "\n"
    "Options:\n"
    "  -s, --speed BITS      speed in bit/s, any the driver takes (115200)\n"
    "  -f, --format WORD     data bits 5-8, parity N, E or O, stop bits 1 or 2 (8N1)\n"
    "      --flow FLOW       flow control: none, rts-cts or xon-xoff (none)\n"
    "      --no-lock         do not take the port's lock file in /var/lock\n"
    "  -e, --escape KEY      the escape key: ^X or Ctrl-X for a control key, or one\n"
    "                        character (Ctrl-])\n"
    "      --quiet-exit SECS when standard input is no terminal: after its end, stop\n"
    "                        once the port has been quiet this long (1)\n"
    "  -l, --log FILE        append what the port sends to FILE\n"
    "      --timestamps[=FORMAT]\n"
    "                        begin each line of the log, and of the screen when it\n"
    "                        is a terminal, with the time it began; FORMAT is one or\n"
    "                        more of wall (the local time), delta (since the line\n"
    "                        before) and elapsed (since the start), joined by commas\n"
    "                        (wall)\n"
    "      --reconnect       when the port is gone, wait for it to come back\n"
    "      --char-delay MS   wait MS milliseconds (such as 2 or 0.5) between two bytes\n"
    "                        sent to the port (0)\n"
    "      --line-delay MS   wait MS milliseconds after each line sent (0)\n"
    "      --enter END       what the Enter key sends: cr, lf or crlf (cr)\n"
    "      --lf-newline      show a line feed that comes without a carriage return\n"
    "                        as a new line (a terminal screen only)\n"
    "      --hex             show what the port sends as hex rows with the text\n"
    "                        beside them (a terminal screen only)\n"
    "      --send FILE       send FILE at start, then go on (scripted use: stop if\n"
    "                        the transfer fails)\n"
    "      --protocol NAME   how files are sent: xmodem, xmodem-1k or ymodem (ymodem)\n"
    "  -h, --help            print this help and exit\n"
    "\n"
    "Escape commands, the escape key and then: q quit, b send a break, p pulse DTR,\n"
    "d toggle DTR, r toggle RTS, s change the speed, c change the character delay,\n"
    "l change the line delay, v toggle the hex view, i show the settings and modem\n"
    "lines, f send a file, h help; the escape key again sends it to the port. While\n"
    "a file is sent, Ctrl-C or the escape key cancels the transfer.\n"
    "\n"
    "Exit status: 0 at the end of the session, 1 when the port cannot be opened or\n"
    "set up or a transfer fails, 2 on a wrong command line or no port to choose,\n"
    "3 when another process holds the port's lock, 4 when the port is gone.\n";

namespace {

constexpr long DEFAULT_SPEED = 115200;
// The library takes speeds up to 4294967295 bit/s, as far as a long holds
// them (2147483647 where a long has 32 bits).
constexpr long MAX_SPEED = LONG_MAX > 4294967295LL ? static_cast<long>(4294967295LL) : LONG_MAX;
constexpr long DEFAULT_QUIET_MS = 1000;
// One day. readSeconds() compares the whole seconds with a thousandth of this, 86400.
constexpr long MAX_QUIET_MS = 86400000L;
constexpr unsigned char DEFAULT_ESCAPE = 0x1d; // Ctrl-]

// Options without a short letter. The values start at 256, above any character code, so that they
// cannot collide with letters such as 's' in the switch of readOptions().
enum LongOnly { FLOW = 256, NO_LOCK, QUIET_EXIT, TIMESTAMPS, RECONNECT, CHAR_DELAY, LINE_DELAY, ENTER, LF_NEWLINE, HEX, SEND, PROTOCOL };

// getopt_long() returns the last column as its choice, so each value here needs its case in
// readOptions(). The entry of zeros ends the table.
const option LONG_OPTIONS[] = {
    {"speed", required_argument, nullptr, 's'},
    {"format", required_argument, nullptr, 'f'},
    {"flow", required_argument, nullptr, FLOW},
    {"no-lock", no_argument, nullptr, NO_LOCK},
    {"escape", required_argument, nullptr, 'e'},
    {"quiet-exit", required_argument, nullptr, QUIET_EXIT},
    {"log", required_argument, nullptr, 'l'},
    {"timestamps", optional_argument, nullptr, TIMESTAMPS},
    {"reconnect", no_argument, nullptr, RECONNECT},
    {"char-delay", required_argument, nullptr, CHAR_DELAY},
    {"line-delay", required_argument, nullptr, LINE_DELAY},
    {"enter", required_argument, nullptr, ENTER},
    {"lf-newline", no_argument, nullptr, LF_NEWLINE},
    {"hex", no_argument, nullptr, HEX},
    {"send", required_argument, nullptr, SEND},
    {"protocol", required_argument, nullptr, PROTOCOL},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

// "rsxterm: <what> `<text>'" and the short usage, on standard error.
void complain(const char *what, const char *text)
{
    // The text comes from the command line and so goes through noticeShown(), while the words
    // around it are the program's own.
    noticeBegin();
    noticeText(what);
    noticeText(" `");
    noticeShown(text);
    noticeText("'");
    noticeEnd();
    std::fputs("Usage: rsxterm [options] [PORT] (rsxterm --help tells more)\n", stderr);
}

// A whole decimal number from 1 to `limit`.
bool readCount(const char *text, long limit, long *value)
{
    // Refuses an empty text, a sign and leading blanks, which strtol() would let pass.
    if (*text < '0' || *text > '9')
        return false;
    long number = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        int digit = *text - '0';
        // Tested before multiplying, so the number never overflows. With a limit of 4294967295 and
        // 429496729 read so far, a next digit 5 passes, since (limit - 5) / 10 is 429496729, but a
        // 6 gives 429496728 and is refused.
        if (number > (limit - digit) / 10)
            return false;
        number = number * 10 + digit;
    }
    *value = number;
    // Trailing characters and zero are refused here, after the value has been stored, so the
    // caller must go by the result.
    return *text == '\0' && number > 0;
}

// Seconds with up to three decimals, "2" or "0.25", as milliseconds.
bool readSeconds(const char *text, long *milliseconds)
{
    long whole = 0;
    const char *at = text;
    for (; *at >= '0' && *at <= '9'; ++at) {
        whole = whole * 10 + (*at - '0');
        // Checked after each digit, which keeps the number small enough that the next
        // multiplication cannot overflow.
        if (whole > MAX_QUIET_MS / 1000)
            return false;
    }
    long fraction = 0;
    int places = 0;
    if (*at == '.') {
        // Stops after three decimals. A fourth digit is left unread and makes the end test below
        // fail, so "0.2505" is refused rather than rounded.
        for (++at; *at >= '0' && *at <= '9' && places < 3; ++at, ++places)
            fraction = fraction * 10 + (*at - '0');
    }
    // Refuses an empty text, anything left over and a point alone. A point with digits on one side
    // is enough: ".5" gives 500 and "2." gives 2000. Zero is accepted.
    if (at == text || *at != '\0' || (at - text == 1 && *text == '.'))
        return false;
    // Scales the decimals read to thousandths: "0.25" leaves a fraction of 25 with two places, and
    // one more round makes it 250.
    for (; places < 3; ++places)
        fraction *= 10;
    *milliseconds = whole * 1000 + fraction;
    return true;
}

bool readFormat(const char *text, term_options &options)
{
    // The length is tested first, so that the three characters can be looked at by index.
    if (std::strlen(text) != 3 || text[0] < '5' || text[0] > '8' || (text[2] != '1' && text[2] != '2'))
        return false;
    // Parity may be typed in either case but is stored as a capital, so "8n1" is kept and later
    // shown as 8N1.
    char parity = text[1];
    if (parity >= 'a' && parity <= 'z')
        parity = static_cast<char>(parity - 'a' + 'A');
    if (parity != 'N' && parity != 'E' && parity != 'O')
        return false;
    // The fields are written once the whole word has passed, so a refused format changes none of
    // them.
    options.dataBits = text[0] - '0';
    options.parity = parity;
    options.stopBits = text[2] - '0';
    return true;
}

bool readFlow(const char *text, int *flow)
{
    // The words must match exactly, in lower case. On any other text the flow value stays as it
    // was.
    if (std::strcmp(text, "none") == 0)
        *flow = RSX_FLOW_NONE;
    else if (std::strcmp(text, "rts-cts") == 0)
        *flow = RSX_FLOW_RTS_CTS;
    else if (std::strcmp(text, "xon-xoff") == 0)
        *flow = RSX_FLOW_XON_XOFF;
    else
        return false;
    return true;
}

// "^X", "Ctrl-X" (any case) for the control key of X, or one character.
bool readEscape(const char *text, unsigned char *escape)
{
    // Stays null when the text is not in a control form. A "^" alone, with nothing after it, is
    // then taken as the character itself.
    const char *key = nullptr;
    if (text[0] == '^' && text[1] != '\0')
        key = text + 1;
    else if (strncasecmp(text, "ctrl-", 5) == 0 && text[5] != '\0')
        key = text + 5;
    if (key == nullptr) {
        // One character means one byte here, so a character that UTF-8 writes in several bytes is
        // refused.
        if (text[0] == '\0' || text[1] != '\0')
            return false;
        *escape = static_cast<unsigned char>(text[0]);
        return true;
    }
    if (key[1] != '\0')
        return false;
    unsigned char letter = static_cast<unsigned char>(key[0]);
    if (letter >= 'a' && letter <= 'z')
        letter = static_cast<unsigned char>(letter - 'a' + 'A');
    // Handled apart because '?' lies below '@', outside the range tested next, while "^?" is the
    // usual name of the delete byte.
    if (letter == '?') {
        *escape = 0x7f;
        return true;
    }
    // The characters '@' to '_' map to the bytes 0 to 0x1f by taking away 0x40: "^]" is 0x5d and
    // gives 0x1d, the default escape key.
    if (letter < '@' || letter > '_')
        return false;
    *escape = static_cast<unsigned char>(letter - '@');
    return true;
}

} // namespace

options_outcome readOptions(int argc, char **argv, term_options &options)
{
    // Filled by position, so a field inserted or moved in term_options needs the same change here.
    // The port, log and send paths set later point into argv, which must outlive the options.
    options = term_options{nullptr, DEFAULT_SPEED, 8, 'N', 1, RSX_FLOW_NONE, true, DEFAULT_ESCAPE,
                           DEFAULT_QUIET_MS, nullptr, 0, false, 0, 0, ENTER_CR, false, false, nullptr, SEND_YMODEM};
    // getopt's own messages are turned off because complain() words them, and optind is set so
    // that reading starts at the first argument.
    opterr = 0;
    optind = 1;
    for (;;) {
        // Kept for the message about an unknown option, since getopt_long() does not move optind
        // on while letters of the same argument remain.
        int known = optind;
        // The leading colon makes a missing value come back as ':' instead of '?', so the two
        // mistakes get different messages.
        int choice = getopt_long(argc, argv, ":s:f:e:l:h", LONG_OPTIONS, nullptr);
        if (choice == -1)
            break;
        // Options without a value leave this true, so the complaint after the switch has an optarg
        // to show whenever it is reached.
        bool taken = true;
        const char *wrongWhat = "unknown option";
        switch (choice) {
        case 's':
            taken = readCount(optarg, MAX_SPEED, &options.speed);
            wrongWhat = "a speed in bit/s is a whole number above 0, not";
            break;
        case 'f':
            taken = readFormat(optarg, options);
            wrongWhat = "a format is data bits 5-8, parity N, E or O and stop bits 1 or 2 (8N1), not";
            break;
        case FLOW:
            taken = readFlow(optarg, &options.flow);
            wrongWhat = "flow control is none, rts-cts or xon-xoff, not";
            break;
        case NO_LOCK:
            options.lock = false;
            break;
        case 'e':
            taken = readEscape(optarg, &options.escape);
            wrongWhat = "an escape key is ^X, Ctrl-X or one character, not";
            break;
        case QUIET_EXIT:
            taken = readSeconds(optarg, &options.quietMs);
            wrongWhat = "a quiet time is seconds, such as 1 or 0.5, not";
            break;
        case 'l':
            options.logPath = optarg;
            break;
        case TIMESTAMPS:
            // The value is optional and getopt_long() takes it only when joined with "=". In
            // "--timestamps delta" the word delta is therefore read as PORT, and the wall time
            // applies.
            options.stampKinds = STAMP_WALL;
            taken = optarg == nullptr || readStampKinds(optarg, &options.stampKinds);
            wrongWhat = "timestamps are wall, delta or elapsed, or several joined by commas, not";
            break;
        case RECONNECT:
            options.reconnect = true;
            break;
        case CHAR_DELAY:
        case LINE_DELAY:
            taken = readDelay(optarg, choice == CHAR_DELAY ? &options.charDelayUs : &options.lineDelayUs);
            wrongWhat = "a delay is milliseconds up to 60000, such as 20 or 0.5, not";
            break;
        case ENTER:
            taken = readEnterMap(optarg, &options.enter);
            wrongWhat = "Enter sends cr, lf or crlf, not";
            break;
        case LF_NEWLINE:
            options.lfNewline = true;
            break;
        case HEX:
            options.hex = true;
            break;
        case SEND:
            options.sendPath = optarg;
            break;
        case PROTOCOL:
            taken = readProtocol(optarg, &options.protocol);
            wrongWhat = "a protocol is xmodem, xmodem-1k or ymodem, not";
            break;
        case 'h':
            // Help ends the reading at once: a mistake before it has already been reported, one
            // after it goes unnoticed.
            return OPTIONS_HELP;
        case ':':
            // The option lacking its value was the last argument, and optind has already passed
            // it.
            complain("a value is missing after", argv[optind - 1]);
            return OPTIONS_WRONG;
        default:
            // For "-x" optind has moved from 1 to 2, so the argument is argv[1]. For "-xh" it
            // still stands at 1 and argv[known] is the one to show.
            complain("unknown option", argv[optind > known ? optind - 1 : known]);
            return OPTIONS_WRONG;
        }
        if (!taken) {
            complain(wrongWhat, optarg);
            return OPTIONS_WRONG;
        }
    }
    // What remains from optind on are arguments that are no options: the first is the port, and a
    // second one is an error.
    if (optind < argc)
        options.port = argv[optind++];
    if (optind < argc) {
        complain("one port only; too many arguments from", argv[optind]);
        return OPTIONS_WRONG;
    }
    return OPTIONS_RUN;
}

void formatWord(const term_options &options, char *word)
{
    // One digit each is enough because readFormat() lets in only 5 to 8 data bits and 1 or 2 stop
    // bits.
    word[0] = static_cast<char>('0' + options.dataBits);
    word[1] = options.parity;
    word[2] = static_cast<char>('0' + options.stopBits);
    word[3] = '\0';
}

const char *flowWord(int flow)
{
    switch (flow) {
    case RSX_FLOW_RTS_CTS:
        return "rts-cts";
    case RSX_FLOW_XON_XOFF:
        return "xon-xoff";
    default:
        return "none";
    }
}

void escapeName(unsigned char escape, char *name)
{
    // Reverses readEscape(): 0x1d plus 0x40 is ']', giving "Ctrl-]". That is six characters and
    // the closing zero, within the eight bytes of the name.
    if (escape < 0x20)
        std::snprintf(name, 8, "Ctrl-%c", escape + '@');
    else if (escape == 0x7f)
        std::snprintf(name, 8, "Ctrl-?");
    else
        std::snprintf(name, 8, "%c", escape);
}
