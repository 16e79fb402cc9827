// Delays as the user writes them: milliseconds with up to three decimals,
// "20" or "0.5", from 0 (no delay) to a minute; on the command line and
// typed after an escape command. The typed line takes digits and one '.'
// (while the number can still be a delay), Backspace, Enter and Esc; it
// refuses any other key, and says so, instead of taking it silently.
#ifndef RSXLIB_TOOLS_DELAY_ENTRY_H
#define RSXLIB_TOOLS_DELAY_ENTRY_H

#include <cstddef>

constexpr long long MAX_DELAY_US = 60000000; // a minute

// "20", "0.5", ".5", "20." as microseconds; false for anything else and
// for more than a minute.
bool readDelay(const char *text, long long *microseconds);
// "20 ms", "0.5 ms", "off" for 0, in `text` (24 bytes).
void formatDelay(long long microseconds, char *text);

// A delay being typed.
struct delay_entry {
    size_t length;
    char text[16];  // what is typed so far, terminated
};

enum entry_result {
    ENTRY_TYPED,     // the key was added: echo it
    ENTRY_ERASED,    // Backspace took a character back
    ENTRY_NOTHING,   // Backspace with nothing typed
    ENTRY_REFUSED,   // a key that cannot be part of a delay here
    ENTRY_DONE,      // Enter: the text is complete (it may be empty)
    ENTRY_CANCELLED, // Esc: keep the old delay
};

void startEntry(delay_entry &entry);
entry_result takeEntryKey(delay_entry &entry, unsigned char key);

#endif
