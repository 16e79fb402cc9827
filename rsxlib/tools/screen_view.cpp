/*
 * Turns received bytes into screen output on one of three paths: hex rows, bytes passed on as they
 * are, or text with marks and completed line ends. The state in screen_view lasts from call to
 * call, so a line, a CR LF or a hex row may be split over reads. startScreen() has to come first;
 * setHexView() resets that state when the view changes.
 */
#include "screen_view.h"

namespace {

constexpr unsigned char CR = '\r';
constexpr unsigned char LF = '\n';
const char LINE_END[] = "\r\n";
const char RETURN[] = "\r";

// Puts out unchanged bytes in runs and breaks a run only where something goes in between. With
// `lfNewline` and no marks, "a\nb" goes out as "a", then CR, then "\nb".
void showText(screen_view &view, const unsigned char *bytes, size_t count, const stamp_time &at, buffered_out &out)
{
    size_t plain = 0; // the first byte not yet put out
    for (size_t index = 0; index < count; ++index) {
        unsigned char byte = bytes[index];
        bool stamp = view.atLineStart && view.stamps.kinds != 0;
        // `afterCr` may stem from the previous read: a CR at its end and a LF at the start of this
        // one are still a CR LF.
        bool loneLf = byte == LF && !view.afterCr && view.lfNewline;
        if (stamp || loneLf) {
            putOut(out, bytes + plain, index - plain);
            // The present byte is not out yet; it opens the next run, behind its marks or CR.
            plain = index;
        }
        if (stamp) {
            char marks[STAMP_ROOM];
            putOut(out, marks, formatStamps(view.stamps, at, marks));
        }
        if (loneLf)
            putOut(out, RETURN, 1);
        view.atLineStart = byte == LF;
        view.afterCr = byte == CR;
    }
    putOut(out, bytes + plain, count - plain);
}

void drawRow(screen_view &view, buffered_out &out)
{
    char row[HEX_ROW_ROOM];
    // The unfinished row has no line end, so CR goes back to its start and the longer row covers
    // it.
    if (view.rowShown)
        putOut(out, RETURN, 1);
    putOut(out, view.rowStamp, view.rowStampLength);
    putOut(out, row, formatHexRow(view.row, view.rowCount, row));
}

void showHex(screen_view &view, const unsigned char *bytes, size_t count, const stamp_time &at, buffered_out &out)
{
    for (size_t index = 0; index < count; ++index) {
        // Marks are made once, at the row's first byte, and kept, so a row drawn again later still
        // shows that time.
        if (view.rowCount == 0)
            view.rowStampLength = view.stamps.kinds != 0 ? formatStamps(view.stamps, at, view.rowStamp) : 0;
        view.row[view.rowCount++] = bytes[index];
        // Twenty bytes in one read give a full row of sixteen with its line end and an open row of
        // four.
        if (view.rowCount == HEX_ROW_BYTES) {
            drawRow(view, out);
            putOut(out, LINE_END, 2);
            view.rowCount = 0;
            view.rowShown = false;
        }
    }
    if (view.rowCount > 0) {
        drawRow(view, out);
        view.rowShown = true;
    }
}

} // namespace

void startScreen(screen_view &view, const line_stamps &stamps, bool lfNewline, bool hex)
{
    view = screen_view{};
    view.stamps = stamps;
    view.lfNewline = lfNewline;
    view.hex = hex;
    view.atLineStart = true;
}

bool screenUnchanged(const screen_view &view)
{
    return view.stamps.kinds == 0 && !view.lfNewline && !view.hex;
}

void showReceived(screen_view &view, const unsigned char *bytes, size_t count, const stamp_time &at,
                  buffered_out &out)
{
    if (view.hex)
        showHex(view, bytes, count, at, out);
    else if (screenUnchanged(view)) {
        putOut(out, bytes, count);
        // Tracked on this path too, because setHexView() must know whether the text stopped in
        // mid-line; an empty read changes nothing.
        if (count > 0)
            view.atLineStart = bytes[count - 1] == LF;
    }
    else
        showText(view, bytes, count, at, out);
}

void setHexView(screen_view &view, bool hex, buffered_out &out)
{
    if (hex == view.hex)
        return;
    // Judged by the view being left, so before `hex` changes: an open row or an unfinished line
    // gets a line end, and a finished one gets no blank line.
    if (view.hex ? view.rowCount > 0 : !view.atLineStart)
        putOut(out, LINE_END, 2);
    view.hex = hex;
    view.rowCount = 0;
    view.rowShown = false;
    view.atLineStart = true;
    view.afterCr = false;
}
