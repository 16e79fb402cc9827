/*
 * Sorts what is typed into keys for the port, commands after the escape key and answers to
 * prompts. takeKeys() is the way in for all of them, and session.keys says how the next key is
 * read: KEYS_PLAIN, then KEYS_COMMAND, then plain again or a prompt for a speed, a delay, or a
 * protocol and a path. This state lives in the session, so a command may be spread over several
 * calls. session.port is null once the port is gone; commands that need it are turned away in
 * runCommand(). Prompts and echoes go to stderr.
 */
#include "escape_commands.h"

#include "file_transfer.h"
#include "paced_input.h"
#include "port_return.h"
#include "screen_commands.h"
#include "term_notice.h"
#include "typed_keys.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <time.h>

namespace {

constexpr int BREAK_MS = 250;
constexpr int DTR_PULSE_MS = 250;
constexpr unsigned char ENTER = '\r';
constexpr unsigned char LINE_FEED = '\n';
constexpr unsigned char ESC = 0x1b;
constexpr unsigned char BACKSPACE = 0x7f;
constexpr unsigned char CTRL_H = 0x08;

void pause(int milliseconds)
{
    timespec wait = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    // A signal ends nanosleep() early and leaves the remaining time in `wait`, so the loop sleeps
    // on for just that rest.
    while (nanosleep(&wait, &wait) != 0) {
    }
}

const char *levelWord(int level)
{
    return level ? "on" : "off";
}

// An input line as rsxGetCTS() (3 asserted, 2 not) and rsxGetDSR() (1
// asserted, 0 not) give it; 4 when it could not be read.
const char *inputWord(int state, int asserted, int dropped)
{
    return state == asserted ? "on" : state == dropped ? "off" : "unknown";
}

constexpr int CTS_ON = 3;
constexpr int CTS_OFF = 2;
constexpr int DSR_ON = 1;
constexpr int DSR_OFF = 0;

void sayHelp(const term_session &session)
{
    char escape[8];
    escapeName(session.settings.escape, escape);
    notice("escape commands, %s and then:", escape);
    notice("  q  quit                 b  send a break (%d ms)", BREAK_MS);
    notice("  p  pulse DTR (%d ms)   d  toggle DTR", DTR_PULSE_MS);
    notice("  r  toggle RTS           s  change the speed");
    notice("  c  character delay      l  line delay");
    notice("  v  toggle the hex view  f  send a file");
    notice("  i  show the settings    h  this help");
    notice("  %s again: send %s to the port", escape, escape);
}

// Needs an open port; runCommand() has checked that before it calls this.
void sayState(term_session &session)
{
    char word[4];
    formatWord(session.settings, word);
    long speed = rsxGetSpeed(session.port);
    int cts = 4;
    int dsr = 4;
    const char *ctsWord = "with the flow control";
    // Under RTS/CTS both lines belong to the flow control, so CTS is not asked for and the level
    // in session.rts is not shown.
    if (session.settings.flow != RSX_FLOW_RTS_CTS) {
        rsxGetCTS(session.port, &cts);
        ctsWord = inputWord(cts, CTS_ON, CTS_OFF);
    }
    rsxGetDSR(session.port, &dsr);
    char escape[8];
    escapeName(session.settings.escape, escape);
    noticeBegin();
    // The name is printed apart from the formatted line, so a long one cannot cut off the settings
    // in `line`.
    noticeShown(session.target.name);
    char line[200];
    std::snprintf(line, sizeof line, ": %ld bit/s, %s, flow %s; DTR %s, RTS %s, CTS %s, DSR %s; escape %s", speed,
                  word, flowWord(session.settings.flow), levelWord(session.dtr),
                  session.settings.flow == RSX_FLOW_RTS_CTS ? "with the flow control" : levelWord(session.rts),
                  ctsWord, inputWord(dsr, DSR_ON, DSR_OFF), escape);
    noticeText(line);
    noticeEnd();
    sayScreenState(session);
}

// Sets DTR; false after saying that the driver refused.
bool setDtr(term_session &session, int level)
{
    if (rsxSetDTR(session.port, level) != RSX_OK) {
        notice("the port cannot drive DTR (error %d)", rsxQueryLastError(session.port));
        return false;
    }
    // Changed only after the driver took the level, so session.dtr stays the last level that was
    // really set.
    session.dtr = level;
    return true;
}

// Flips DTR from whatever level it has and back again: with DTR on, it is off for 250 ms. The
// caller is held up for that time.
void pulseDtr(term_session &session)
{
    if (!setDtr(session, !session.dtr))
        return;
    pause(DTR_PULSE_MS);
    // By now session.dtr is back at its resting level, so the level of the pulse is the opposite
    // one.
    if (setDtr(session, !session.dtr))
        notice("DTR pulsed (%d ms %s)", DTR_PULSE_MS, levelWord(!session.dtr));
}

void toggleRts(term_session &session)
{
    int result = rsxSetRTS(session.port, !session.rts);
    // This code is read as RTS being in the hands of the flow control, which is a matter of
    // settings and not a driver's refusal.
    if (result == RSX_ERR_ARGUMENT) {
        notice("RTS belongs to the flow control (rts-cts)");
        return;
    }
    if (result != RSX_OK) {
        notice("the port cannot drive RTS (error %d)", result);
        return;
    }
    session.rts = !session.rts;
    notice("RTS %s", levelWord(session.rts));
}

void sendBreak(term_session &session)
{
    if (rsxSendBreak(session.port, BREAK_MS) == RSX_OK)
        notice("break sent (%d ms)", BREAK_MS);
    else
        notice("the port cannot send a break (error %d)", rsxQueryLastError(session.port));
}

void setSpeed(term_session &session)
{
    long speed = session.speedTyped;
    // Goes by the number of digits and not by the value: Enter alone keeps the speed, while a
    // typed 0 is answered as not taken.
    if (session.speedLength == 0) {
        notice("speed unchanged");
    } else if (session.port == nullptr) {
        // runCommand() checked the port before the prompt, but it may have gone while the digits
        // were typed.
        notice("the port is gone; speed unchanged");
    } else if (speed > 0 && rsxSetSpeed(session.port, speed) == RSX_OK) {
        // The settings keep the speed that was asked for; the notice gives the one the port
        // reports, which may differ.
        session.settings.speed = speed;
        notice("speed %ld bit/s", rsxGetSpeed(session.port));
    } else {
        notice("%ld bit/s not taken; speed unchanged", speed);
    }
}

// The line is left open so that the digits are echoed behind the prompt. Nothing is flushed here;
// the callers do that.
void speedPrompt(const term_session &session)
{
    noticeBegin();
    noticeText("new speed in bit/s (Enter sets it, Esc keeps the old): ");
    if (session.speedLength > 0)
        std::fprintf(stderr, "%ld", session.speedTyped);
}

// A key that has no place in a speed: said on a line of its own, and the
// speed typed so far is shown again to go on with.
void refuseSpeedKey(term_session &session, const unsigned char *key, size_t length, const char *why)
{
    char shown[KEY_BYTES_SIZE];
    keyBytes(key, length, shown, sizeof shown);
    std::fputs("\r\n", stderr);
    notice("%s (key %s); the speed is digits, Backspace, Enter, Esc", why, shown);
    speedPrompt(session);
}

// A key while a new speed is typed: digits (while the number fits a long),
// Backspace, Enter, Esc; any other is refused with a line.
void takeSpeedKey(term_session &session, const unsigned char *bytes, size_t length)
{
    unsigned char key = bytes[0];
    if (length > 1) {
        refuseSpeedKey(session, bytes, length, "not taken");
    } else if (key >= '0' && key <= '9') {
        // Tests before multiplying that the new number still fits. With a 32-bit long, 214748364
        // takes a 7 (2147483647) but not an 8.
        if (session.speedLength < SPEED_DIGITS && session.speedTyped <= (LONG_MAX - (key - '0')) / 10) {
            session.speedTyped = session.speedTyped * 10 + (key - '0');
            ++session.speedLength;
            std::fputc(key, stderr);
        } else {
            refuseSpeedKey(session, bytes, length, "too many digits");
        }
    } else if (key == BACKSPACE || key == CTRL_H) {
        if (session.speedLength > 0) {
            // Dividing drops the last digit, 9600 to 960, and the count keeps a typed 0 apart from
            // an empty entry.
            session.speedTyped /= 10;
            --session.speedLength;
            // Steps back, overwrites the character with a space and steps back again, since "\b"
            // alone only moves the cursor.
            std::fputs("\b \b", stderr);
        }
    } else if (key == ENTER || key == LINE_FEED) {
        std::fputs("\r\n", stderr);
        session.keys = KEYS_PLAIN;
        setSpeed(session);
    } else if (key == ESC) {
        std::fputs("\r\n", stderr);
        session.keys = KEYS_PLAIN;
        notice("speed unchanged");
    } else {
        refuseSpeedKey(session, bytes, length, "not taken");
    }
    std::fflush(stderr);
}

void sayNoCommand(const term_session &session, const unsigned char *key, size_t length)
{
    char escape[8];
    escapeName(session.settings.escape, escape);
    char shown[KEY_BYTES_SIZE];
    keyBytes(key, length, shown, sizeof shown);
    notice("no command on key %s; %s h shows the commands", shown, escape);
}

// The key that chooses the protocol of a file to send: x, k or y; Esc.
void takeProtocolKey(term_session &session, unsigned char key)
{
    // The place of the letter is cast to send_protocol below, so the order here must follow the
    // values of that enum: k is 1.
    const char *const keys = "xky";
    // strchr() also finds the terminator of `keys`, so a NUL key has to be kept out by itself.
    const char *chosen = key != '\0' ? std::strchr(keys, key) : nullptr;
    if (chosen == nullptr) {
        if (key == ESC) {
            std::fputs("\r\n", stderr);
            session.keys = KEYS_PLAIN;
            notice("nothing sent");
        }
        // Any key but Esc that names no protocol is ignored, and the prompt goes on waiting.
        return;
    }
    session.protocol = static_cast<send_protocol>(chosen - keys);
    session.keys = KEYS_PATH;
    session.pathLength = 0;
    session.pathTyped[0] = '\0';
    std::fputs("\r\n", stderr);
    noticeBegin();
    noticeText("file to send with ");
    noticeText(protocolName(session.protocol));
    noticeText(" (Enter sends it, Esc sends nothing): ");
    std::fflush(stderr);
}

// A key while the path of a file to send is typed: printable bytes,
// Backspace (a whole character of UTF-8), Enter, Esc.
void takePathKey(term_session &session, unsigned char key)
{
    // Bytes from 0x80 up pass too, so UTF-8 goes in byte by byte. 0x7f lies above 0x20 and needs
    // its own test; a byte with no room left is dropped without an echo.
    if (key >= 0x20 && key != BACKSPACE && session.pathLength + 1 < PATH_TYPED_SIZE) {
        session.pathTyped[session.pathLength++] = static_cast<char>(key);
        session.pathTyped[session.pathLength] = '\0';
        std::fputc(key, stderr);
    } else if ((key == BACKSPACE || key == CTRL_H) && session.pathLength > 0) {
        // Each round takes off one byte and goes on while it was a continuation byte (10xxxxxx):
        // for the bytes c3 a9, a9 goes first, then c3 ends the loop.
        while (session.pathLength > 0 && (session.pathTyped[--session.pathLength] & 0xc0) == 0x80) {
        }
        session.pathTyped[session.pathLength] = '\0';
        std::fputs("\b \b", stderr);
    } else if (key == ENTER || key == LINE_FEED) {
        std::fputs("\r\n", stderr);
        session.keys = KEYS_PLAIN;
        if (session.pathLength == 0)
            notice("nothing sent");
        else
            transferFile(session, session.protocol, session.pathTyped);
    } else if (key == ESC) {
        std::fputs("\r\n", stderr);
        session.keys = KEYS_PLAIN;
        notice("nothing sent");
    }
    std::fflush(stderr);
}

// The key after the escape key.
void runCommand(term_session &session, unsigned char key)
{
    // Plain is the state after a command unless the command asks for more keys and sets another
    // one further down.
    session.keys = KEYS_PLAIN;
    // Tested before the letters, so an escape key that is also a command letter still sends itself
    // when typed twice.
    if (key == session.settings.escape) {
        sendPaced(session, &key, 1);
        return;
    }
    // The commands in this first switch are served even when the port is gone.
    switch (key) {
    case 'q':
    case 'x':
        // Ends the loop in takeKeys(), which runs only while the status is RUNNING.
        session.status = EXIT_DONE;
        return;
    case 'h':
    case '?':
        sayHelp(session);
        return;
    case 'c':
    case 'l':
        startDelayEntry(session, key == 'l');
        return;
    case 'v':
        toggleHexView(session);
        return;
    default:
        break;
    }
    // Unknown keys are sorted out before the port is looked at, so they get their own message even
    // without a port. NUL is tested apart because strchr() would find the string's terminator.
    if (std::strchr("bpdrsif", key) == nullptr || key == '\0') {
        sayNoCommand(session, &key, 1);
        return;
    }
    if (session.port == nullptr) {
        notice("the port is gone");
        return;
    }
    switch (key) {
    case 'b':
        sendBreak(session);
        break;
    case 'p':
        pulseDtr(session);
        break;
    case 'd':
        if (setDtr(session, !session.dtr))
            notice("DTR %s", levelWord(session.dtr));
        break;
    case 'r':
        toggleRts(session);
        break;
    case 's':
        session.keys = KEYS_SPEED;
        session.speedTyped = 0;
        session.speedLength = 0;
        speedPrompt(session);
        std::fflush(stderr);
        break;
    case 'f':
        session.keys = KEYS_PROTOCOL;
        noticeBegin();
        noticeText("send a file with x XMODEM, k XMODEM-1K or y YMODEM (Esc sends nothing): ");
        std::fflush(stderr);
        break;
    // Only 'i' is left of the letters let through above.
    default:
        sayState(session);
        break;
    }
}

} // namespace

// Plain keys are not sent one by one but as runs. For a, b, escape, h, c, d the loop sends "ab" at
// the escape key, runs the help and sets `plain` to 4, and the last two keys go out after the
// loop.
void takeKeys(term_session &session, const unsigned char *bytes, size_t count)
{
    size_t plain = 0; // start of the keys not yet sent
    for (size_t index = 0; index < count && session.status == RUNNING; ++index) {
        if (session.keys == KEYS_PLAIN) {
            if (bytes[index] != session.settings.escape)
                continue;
            // Sent before the command is read, so that keys typed ahead of it reach the port
            // first.
            sendKeys(session, bytes + plain, index - plain);
            session.keys = KEYS_COMMAND;
        } else if (session.keys == KEYS_PROTOCOL || session.keys == KEYS_PATH) {
            // A terminal's key of several bytes (an arrow, F1) is neither a
            // protocol nor part of a path: dropped whole. A character of
            // several bytes is part of a path.
            size_t length = keyLength(bytes + index, count - index);
            for (size_t at = index; at < index + length && (length == 1 || bytes[index] != ESC); ++at) {
                if (session.keys == KEYS_PROTOCOL)
                    takeProtocolKey(session, bytes[at]);
                else if (session.keys == KEYS_PATH)
                    takePathKey(session, bytes[at]);
            }
            // The loop's own ++index steps over the last byte of the key.
            index += length - 1;
        } else {
            // A key of several bytes is one key: taken or refused whole,
            // none of its bytes sent.
            size_t length = keyLength(bytes + index, count - index);
            if (session.keys == KEYS_SPEED) {
                takeSpeedKey(session, bytes + index, length);
            } else if (session.keys == KEYS_DELAY) {
                takeDelayKey(session, bytes + index, length);
            } else if (length > 1 && bytes[index] != session.settings.escape) {
                session.keys = KEYS_PLAIN;
                sayNoCommand(session, bytes + index, length);
            } else {
                runCommand(session, bytes[index]);
                // Only the first byte was used: if it began a longer key, the bytes behind it are
                // read next in whatever state the command left.
                length = 1;
            }
            index += length - 1;
        }
        // Moves the start of the next run past everything a command or prompt has used, so none of
        // it is sent as text.
        plain = index + 1;
    }
    // Once a command has ended the session, the keys behind it are dropped.
    if (session.keys == KEYS_PLAIN && plain < count && session.status == RUNNING)
        sendKeys(session, bytes + plain, count - plain);
}

void sayWelcome(const term_session &session)
{
    char word[4];
    formatWord(session.settings, word);
    char escape[8];
    escapeName(session.settings.escape, escape);
    char line[160];
    // Gives the speed from the settings and does not ask the port, unlike sayState().
    std::snprintf(line, sizeof line, " at %ld bit/s, %s, flow %s; %s h for help, %s q to quit",
                  session.settings.speed, word, flowWord(session.settings.flow), escape, escape);
    noticeBegin();
    noticeShown(session.target.name);
    noticeText(line);
    noticeEnd();
}
