/*
 * Writes each line as a prefix, pieces and an end, and notice() does all three in one call.
 */
#include "term_notice.h"

#include "shown_text.h"

#include <cstdarg>
#include <cstdio>

namespace {
// Read when a line ends, so a change applies from the next noticeEnd() on.
bool rawLines = false;
}

void setRawLines(bool raw)
{
    rawLines = raw;
}

void noticeBegin()
{
    std::fputs("rsxterm: ", stderr);
}

void noticeText(const char *text)
{
    std::fputs(text, stderr);
}

void noticeShown(const char *outside)
{
    write_shown_text(stderr, outside);
}

void noticeEnd()
{
    std::fputs(rawLines ? "\r\n" : "\n", stderr);
    std::fflush(stderr);
}

void notice(const char *format, ...)
{
    noticeBegin();
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    noticeEnd();
}
