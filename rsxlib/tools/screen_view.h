// What the port sends, as the screen shows it. By default the bytes go to
// the screen as they came; when the screen is a terminal the user may ask
// for three transforms, which change the screen alone (the log keeps the
// bytes):
//   - marks (line_stamp.h) at the start of each line, written when the
//     line's first byte has come; a line ends with its LF;
//   - a lone LF (none of a CR LF) shown as a new line, CR LF;
//   - the hex view (hex_view.h): rows of sixteen bytes, each row with
//     the marks of its first byte. A row that is not full yet is shown at
//     once and drawn again over itself as more bytes come, so that a row
//     is the same however the bytes were split over reads.
// The time of each read is given, so that the screen for a sequence of
// reads is fixed and can be checked.
#ifndef RSXLIB_TOOLS_SCREEN_VIEW_H
#define RSXLIB_TOOLS_SCREEN_VIEW_H

#include "buffered_out.h"
#include "hex_view.h"
#include "line_stamp.h"

#include <cstddef>

struct screen_view {
    line_stamps stamps;     // kinds 0: no marks
    bool lfNewline;         // a lone LF shown as CR LF
    bool hex;               // the hex view
    bool atLineStart;       // text: the next byte begins a line
    bool afterCr;           // text: the last byte was CR
    size_t rowCount;        // hex: the bytes of the row being filled
    bool rowShown;          // hex: and it stands on the screen, without its line end
    size_t rowStampLength;
    unsigned char row[HEX_ROW_BYTES];
    char rowStamp[STAMP_ROOM];
};

void startScreen(screen_view &view, const line_stamps &stamps, bool lfNewline, bool hex);
// Whether bytes go to the screen as they came.
bool screenUnchanged(const screen_view &view);
// Shows bytes that came from the port at `at`.
void showReceived(screen_view &view, const unsigned char *bytes, size_t count, const stamp_time &at,
                  buffered_out &out);
// Turns the hex view on or off; rows and text each begin on a line of
// their own.
void setHexView(screen_view &view, bool hex, buffered_out &out);

#endif
