/*
 * Builds the time prefixes of lines and translates their kinds between comma-separated words and a
 * bit mask. Each formatStamps call measures from the start and from the call before it, so lines
 * have to be stamped in the order they came.
 */
#include "line_stamp.h"

#include <cstdio>
#include <cstring>
#include <sys/time.h>
#include <time.h>

namespace {

constexpr long long US_PER_MS = 1000;
constexpr long long US_PER_SECOND = 1000000;

// Both directions of the translation use this table; a kind must be nonzero, since readStampKinds
// takes 0 for no match.
const struct {
    const char *word;
    unsigned kind;
} KIND_WORDS[] = {{"wall", STAMP_WALL}, {"delta", STAMP_DELTA}, {"elapsed", STAMP_ELAPSED}};

// "[2026-12-18 01:45:07.250] " for a calendar time, local time.
size_t formatWall(long long wallUs, char *out, size_t room)
{
    time_t seconds = static_cast<time_t>(wallUs / US_PER_SECOND);
    tm local;
    localtime_r(&seconds, &local);
    char date[24];
    strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &local);
    return static_cast<size_t>(
        std::snprintf(out, room, "[%s.%03lld] ", date, wallUs % US_PER_SECOND / US_PER_MS));
}

} // namespace

// Intervals use the monotonic clock because the calendar clock can be set while a session runs.
stamp_time stampNow()
{
    timeval wall;
    gettimeofday(&wall, nullptr);
    timespec monotonic;
    clock_gettime(CLOCK_MONOTONIC, &monotonic);
    return {wall.tv_sec * US_PER_SECOND + wall.tv_usec,
            monotonic.tv_sec * US_PER_SECOND + monotonic.tv_nsec / 1000};
}

// The previous time begins as the start, so the first delta counts from there.
line_stamps startStamps(unsigned kinds, const stamp_time &start)
{
    return {kinds, start.monotonicUs, start.monotonicUs};
}

size_t formatStamps(line_stamps &stamps, const stamp_time &at, char *out)
{
    size_t length = 0;
    if (stamps.kinds & STAMP_WALL)
        length += formatWall(at.wallUs, out + length, STAMP_ROOM - length);
    if (stamps.kinds & STAMP_DELTA) {
        long long since = at.monotonicUs - stamps.previousUs;
        if (since < 0)
            since = 0;
        // 1250000 microseconds give "[+1.250] ".
        length += static_cast<size_t>(std::snprintf(out + length, STAMP_ROOM - length, "[+%lld.%03lld] ",
                                                    since / US_PER_SECOND, since % US_PER_SECOND / US_PER_MS));
    }
    if (stamps.kinds & STAMP_ELAPSED) {
        long long since = at.monotonicUs - stamps.startUs;
        if (since < 0)
            since = 0;
        // 3725042000 microseconds are 3725 seconds and give "[01:02:05.042] "; the hours are not
        // wrapped at 24.
        long long seconds = since / US_PER_SECOND;
        length += static_cast<size_t>(std::snprintf(out + length, STAMP_ROOM - length, "[%02lld:%02lld:%02lld.%03lld] ",
                                                    seconds / 3600, seconds / 60 % 60, seconds % 60,
                                                    since % US_PER_SECOND / US_PER_MS));
    }
    // Kept up to date even when no delta is shown.
    stamps.previousUs = at.monotonicUs;
    return length;
}

bool readStampKinds(const char *text, unsigned *kinds)
{
    unsigned chosen = 0;
    for (const char *word = text;;) {
        const char *end = std::strchr(word, ',');
        size_t length = end != nullptr ? static_cast<size_t>(end - word) : std::strlen(word);
        unsigned kind = 0;
        for (const auto &each : KIND_WORDS) {
            // The length is compared too, so "wal" does not match "wall". An empty word, as after
            // a trailing comma, matches nothing and fails the whole text, leaving the caller's
            // kinds untouched.
            if (std::strlen(each.word) == length && std::strncmp(word, each.word, length) == 0)
                kind = each.kind;
        }
        if (kind == 0)
            return false;
        chosen |= kind;
        if (end == nullptr)
            break;
        word = end + 1;
    }
    *kinds = chosen;
    return true;
}

void stampKindWords(unsigned kinds, char *words)
{
    // Words come out in table order; all three need 19 bytes with the terminator.
    words[0] = '\0';
    for (const auto &each : KIND_WORDS) {
        if (kinds & each.kind) {
            if (words[0] != '\0')
                std::strcat(words, ",");
            std::strcat(words, each.word);
        }
    }
}
