// rsxterm's own lines: on standard error, each beginning "rsxterm: ". While
// the terminal is in raw mode a line feed no longer returns the cursor, so
// the lines then end with a carriage return and a line feed.
#ifndef RSXLIB_TOOLS_TERM_NOTICE_H
#define RSXLIB_TOOLS_TERM_NOTICE_H

// Whether lines end with CR LF (raw terminal) or LF alone.
void setRawLines(bool raw);

// One line, printf-style; the text must come from this program.
void notice(const char *format, ...) __attribute__((format(printf, 1, 2)));

// One line in pieces, for texts from outside (a port's name as given, a
// file name), which are shown by the tool set's rule (shown_text.h).
void noticeBegin();
void noticeText(const char *text);
void noticeShown(const char *outside);
void noticeEnd();

#endif
