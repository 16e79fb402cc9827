/*
 * Turns the text of a delay into whole microseconds and back, without floating point.
 * delayPrefix() is the rule for both ways in: readDelay() applies it to a whole text,
 * takeEntryKey() to the text as it would be after each key. A finished entry still has to pass
 * readDelay(), since "", "." and "60000.5" are allowed while typing but are no delays.
 */
#include "delay_entry.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr long long US_PER_MS = 1000;
constexpr int DECIMALS = 3;
constexpr unsigned char ENTER = '\r';
constexpr unsigned char LINE_FEED = '\n';
constexpr unsigned char ESC = 0x1b;
constexpr unsigned char BACKSPACE = 0x7f;
constexpr unsigned char CTRL_H = 0x08;

// Whether `text` is the start of a delay: digits, at most one '.', at
// most three decimals, no more than a minute.
bool delayPrefix(const char *text)
{
    long long whole = 0;
    const char *at = text;
    for (; *at >= '0' && *at <= '9'; ++at) {
        whole = whole * 10 + (*at - '0');
        // Tested after each digit, so `whole` stops at 60000 and cannot overflow however long the
        // text is.
        if (whole > MAX_DELAY_US / US_PER_MS)
            return false;
    }
    if (*at == '.') {
        int places = 0;
        for (++at; *at >= '0' && *at <= '9'; ++at)
            if (++places > DECIMALS)
                return false;
    }
    return *at == '\0';
}

} // namespace

bool readDelay(const char *text, long long *microseconds)
{
    if (!delayPrefix(text) || std::strcmp(text, ".") == 0 || *text == '\0')
        return false;
    long long whole = 0;
    const char *at = text;
    for (; *at >= '0' && *at <= '9'; ++at)
        whole = whole * 10 + (*at - '0');
    long long fraction = 0;
    int places = 0;
    if (*at == '.') {
        for (++at; *at >= '0' && *at <= '9'; ++at, ++places)
            fraction = fraction * 10 + (*at - '0');
    }
    // Scales the decimals to microseconds: "0.5" gives 5 after one place, then 50, then 500.
    for (; places < DECIMALS; ++places)
        fraction *= 10;
    long long total = whole * US_PER_MS + fraction;
    // Catches decimals on top of a full minute: "60000.5" is 60000500.
    if (total > MAX_DELAY_US)
        return false;
    *microseconds = total;
    return true;
}

void formatDelay(long long microseconds, char *text)
{
    if (microseconds == 0) {
        std::snprintf(text, 24, "off");
        return;
    }
    int length = std::snprintf(text, 24, "%lld.%03lld", microseconds / US_PER_MS, microseconds % US_PER_MS);
    // No trailing zeros after the point, nor a point without decimals.
    while (length > 0 && text[length - 1] == '0')
        --length;
    // 20000 gives "20.000", then "20." and "20"; the point keeps the loop above from eating the
    // zero of 20.
    if (length > 0 && text[length - 1] == '.')
        --length;
    std::snprintf(text + length, 24 - static_cast<size_t>(length), " ms");
}

void startEntry(delay_entry &entry)
{
    entry.length = 0;
    entry.text[0] = '\0';
}

entry_result takeEntryKey(delay_entry &entry, unsigned char key)
{
    if (key == ENTER || key == LINE_FEED)
        return ENTRY_DONE;
    if (key == ESC)
        return ENTRY_CANCELLED;
    if (key == BACKSPACE || key == CTRL_H) {
        if (entry.length == 0)
            return ENTRY_NOTHING;
        entry.text[--entry.length] = '\0';
        return ENTRY_ERASED;
    }
    // One place is kept for the terminator, so an entry holds 15 characters at most.
    if (!((key >= '0' && key <= '9') || key == '.') || entry.length + 1 >= sizeof entry.text)
        return ENTRY_REFUSED;
    entry.text[entry.length] = static_cast<char>(key);
    entry.text[entry.length + 1] = '\0';
    // The key is put in on trial and cut off again if the text can no longer become a delay;
    // `length` grows only after that.
    if (!delayPrefix(entry.text)) {
        entry.text[entry.length] = '\0';
        return ENTRY_REFUSED;
    }
    ++entry.length;
    return ENTRY_TYPED;
}
