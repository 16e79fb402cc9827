/*
 * Runs the typing of a delay, the hex view switch and the line about the screen's state.
 * startDelayEntry() puts the session into KEYS_DELAY and notes which delay is meant;
 * takeDelayKey() then takes key after key until Enter or Esc brings back KEYS_PLAIN.
 * `lineDelayTyped` picks both the name and the pacing field, so the prompt, the answer and the
 * stored value concern the same delay. Typed keys are echoed to standard error, apart from the
 * port's bytes.
 */
#include "screen_commands.h"

#include "delay_entry.h"
#include "enter_mapping.h"
#include "line_stamp.h"
#include "screen_view.h"
#include "term_notice.h"
#include "typed_keys.h"

#include <cstdio>

namespace {

const char *delayName(const term_session &session)
{
    return session.lineDelayTyped ? "line delay" : "character delay";
}

// The reference leads into the session's pacing, which works out each wait from the present
// delays: a new value also holds for bytes already queued.
long long &typedDelay(term_session &session)
{
    return session.lineDelayTyped ? session.pacing.lineDelayUs : session.pacing.charDelayUs;
}

// Shown again after a refused key, hence the text typed so far at its end: the user goes on where
// they were.
void promptDelay(term_session &session)
{
    char now[24];
    formatDelay(typedDelay(session), now);
    noticeBegin();
    noticeText(delayName(session));
    noticeText(" in ms, now ");
    noticeText(now);
    noticeText(" (Enter sets it, Esc keeps it): ");
    noticeText(session.delayTyped.text);
    std::fflush(stderr);
}

void sayUnchanged(term_session &session)
{
    char shown[24];
    formatDelay(typedDelay(session), shown);
    notice("%s unchanged (%s)", delayName(session), shown);
}

// The old delay stays unless readDelay() accepts the text; an empty entry and a refused one both
// end in the "unchanged" notice.
void setDelay(term_session &session)
{
    long long typed = 0;
    if (session.delayTyped.length == 0) {
        sayUnchanged(session);
    } else if (!readDelay(session.delayTyped.text, &typed)) {
        notice("%s ms not taken: a delay is up to 60000 ms", session.delayTyped.text);
        sayUnchanged(session);
    } else {
        typedDelay(session) = typed;
        char shown[24];
        formatDelay(typed, shown);
        notice("%s %s", delayName(session), shown);
    }
}

} // namespace

void startDelayEntry(term_session &session, bool line)
{
    session.keys = KEYS_DELAY;
    session.lineDelayTyped = line;
    startEntry(session.delayTyped);
    promptDelay(session);
}

void takeDelayKey(term_session &session, const unsigned char *key, size_t length)
{
    // A key of several bytes never reaches takeEntryKey(); otherwise the first byte of an arrow's
    // sequence would be taken for Esc.
    switch (length > 1 ? ENTRY_REFUSED : takeEntryKey(session.delayTyped, key[0])) {
    case ENTRY_TYPED:
        std::fputc(key[0], stderr);
        break;
    case ENTRY_ERASED:
        // Backspace only moves the cursor, so a blank wipes the character and a second backspace
        // steps back again.
        std::fputs("\b \b", stderr);
        break;
    case ENTRY_NOTHING:
        break;
    case ENTRY_REFUSED: {
        // Leaves the prompt's line first; in raw mode a LF alone would not return to the first
        // column.
        std::fputs("\r\n", stderr);
        char shown[KEY_BYTES_SIZE];
        keyBytes(key, length, shown, sizeof shown);
        notice("not taken (key %s); a delay is milliseconds, digits and one '.', Backspace, Enter, Esc", shown);
        promptDelay(session);
        break;
    }
    case ENTRY_DONE:
        std::fputs("\r\n", stderr);
        // Enter ends the typing even when the value is then refused; it is not asked for again.
        session.keys = KEYS_PLAIN;
        setDelay(session);
        break;
    case ENTRY_CANCELLED:
        std::fputs("\r\n", stderr);
        session.keys = KEYS_PLAIN;
        sayUnchanged(session);
        break;
    }
    std::fflush(stderr);
}

void toggleHexView(term_session &session)
{
    if (!session.screenIsTerminal) {
        notice("standard output is no terminal: what the port sends goes there as it came");
        return;
    }
    setHexView(session.screen, !session.screen.hex, session.screenOut);
    // Sends out the line end that setHexView() may have buffered before the notice is written to
    // the other stream.
    flushOut(session.screenOut);
    notice("hex view %s", session.screen.hex ? "on" : "off");
}

void sayScreenState(const term_session &session)
{
    char charDelay[24];
    char lineDelay[24];
    formatDelay(session.pacing.charDelayUs, charDelay);
    formatDelay(session.pacing.lineDelayUs, lineDelay);
    char stamps[32] = "off";
    // These are the kinds the user chose, not the screen's: with standard output in a file the
    // screen has none, yet a log still gets them.
    if (session.settings.stampKinds != 0)
        stampKindWords(session.settings.stampKinds, stamps);
    notice("character delay %s, line delay %s; Enter sends %s; timestamps %s; lone LF %s; hex view %s", charDelay,
           lineDelay, enterMapWord(session.settings.enter), stamps,
           session.screen.lfNewline ? "as a new line" : "as it is", session.screen.hex ? "on" : "off");
}
