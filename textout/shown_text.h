// How bootcheck's text report and rsxports' table show texts that come
// from outside (file names, paths, the strings of USB devices). Such a text
// may hold a line feed that would start a line of its own in the report,
// or an escape sequence that a terminal would act on; shown by this one
// rule, each such text stays on its line and means only itself:
//
//   - a control character (U+0000 to U+001F, U+007F to U+009F) is shown as
//     \xHH for each of its bytes: a line feed as \x0a, ESC as \x1b, the
//     C1 control U+009B as \xc2\x9b;
//   - a backslash is shown as \\, so that an escape cannot be faked;
//   - a byte that is no part of well-formed UTF-8 is shown as ?;
//   - every other character is written as it is.
#pragma once

#include <cstddef>
#include <cstdio>

// Writes text by the rule above to out, or only counts when out is null.
// Returns the number of characters shown (an escape counts its length).
size_t write_shown_text(std::FILE* out, const char* text);
