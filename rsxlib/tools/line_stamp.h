// The marks at the start of lines, on the screen and in the log: the local
// time at which a line's first byte came, "[2026-12-18 01:45:07.250] ",
// and as the user chooses the time since the previous line began,
// "[+0.250] ", and since the session began, "[00:01:03.250] ". One
// formatter serves the screen and the log, so that both show a line with
// the same marks; the time is given to it, so that what it writes for a
// time is fixed and can be checked.
#ifndef RSXLIB_TOOLS_LINE_STAMP_H
#define RSXLIB_TOOLS_LINE_STAMP_H

#include <cstddef>

// The marks, in the order they stand on a line.
enum stamp_kind : unsigned {
    STAMP_WALL = 1,    // the local date and time
    STAMP_DELTA = 2,   // seconds since the previous line began
    STAMP_ELAPSED = 4, // hours, minutes and seconds since the session began
};

// A moment: the calendar's time and the monotonic clock's, in microseconds.
struct stamp_time {
    long long wallUs;
    long long monotonicUs;
};

// The marks of one stream of lines (the screen's, the log's).
struct line_stamps {
    unsigned kinds;         // STAMP_ bits; 0 for none
    long long startUs;      // monotonic: when the session began
    long long previousUs;   // monotonic: when the previous line began (the start before the first)
};

// Room for the longest marks with their blanks.
constexpr size_t STAMP_ROOM = 96;

stamp_time stampNow();
// Marks that count from `start`.
line_stamps startStamps(unsigned kinds, const stamp_time &start);
// Writes the marks of a line that begins at `at` into `out` (STAMP_ROOM
// bytes, not terminated) and returns their length; the line becomes the
// previous one.
size_t formatStamps(line_stamps &stamps, const stamp_time &at, char *out);

// "wall", "delta", "elapsed", or several of them joined by commas, into
// STAMP_ bits; false for anything else.
bool readStampKinds(const char *text, unsigned *kinds);
// The words of `kinds`, "wall,delta", in `words` (32 bytes).
void stampKindWords(unsigned kinds, char *words);

#endif
