// The hex view's row: up to sixteen bytes as two hex digits each, in
// columns that stay where they are for a short row, then the bytes as
// text, a printable ASCII character as itself and any other byte as '.':
//
//   48 65 6c 6c 6f 0d 0a                             Hello..
//
// No offsets: the port's bytes are a stream without a start worth
// counting from, and the row's place on the screen says enough.
#ifndef RSXLIB_TOOLS_HEX_VIEW_H
#define RSXLIB_TOOLS_HEX_VIEW_H

#include <cstddef>

constexpr size_t HEX_ROW_BYTES = 16;
// Room for a row: three columns and one text character a byte, a blank.
constexpr size_t HEX_ROW_ROOM = HEX_ROW_BYTES * 4 + 1;

// Writes the row of `count` (1 to HEX_ROW_BYTES) bytes into `out`
// (HEX_ROW_ROOM bytes, not terminated) and returns its length.
size_t formatHexRow(const unsigned char *bytes, size_t count, char *out);

#endif
