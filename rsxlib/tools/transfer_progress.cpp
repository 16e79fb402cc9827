/*
 * Reports a file transfer on standard error, from an opening line to a closing one that gives the
 * result. beginProgress() resets the record, showProgress() is called with the bytes done so far
 * and limits itself how often it prints, and endProgress() closes the report. In place, one line
 * is rewritten over itself, and the record keeps its length so that leftovers can be blanked;
 * otherwise each report is a line of its own.
 */
#include "transfer_progress.h"

#include "term_notice.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr long long IN_PLACE_EVERY_MS = 250;
constexpr long long LINE_EVERY_MS = 1000;
constexpr double KIB = 1024.0;

// Blanks out what is left of a longer line before; `length` is what the
// new line has written so far.
void blankRest(transfer_progress &progress, size_t length)
{
    // After a line of 60 characters, one of 55 is followed by 5 spaces, and 55 becomes the length
    // to cover next time.
    for (size_t at = length; at < progress.shownLength; ++at)
        std::fputc(' ', stderr);
    progress.shownLength = length;
}

double secondsSince(const transfer_progress &progress, long long nowMs)
{
    // A negative start means that showProgress() has not run yet, so no time is counted.
    return progress.startMs < 0 ? 0.0 : static_cast<double>(nowMs - progress.startMs) / 1000.0;
}

unsigned long long asWide(uint64_t value)
{
    // uint64_t is a different type from platform to platform, while %llu needs exactly unsigned
    // long long.
    return static_cast<unsigned long long>(value);
}

const char *reasonOf(const send_result &result, char *text, size_t size)
{
    // Returns either a fixed text or the caller's buffer, which must therefore last as long as the
    // result is used.
    switch (result.outcome) {
    case SEND_CANCELLED:
        return "cancelled";
    case SEND_RECEIVER_CANCELLED:
        return "the receiver cancelled";
    case SEND_NO_START:
        std::snprintf(text, size, "the receiver did not ask for it within %d s", SEND_LIMITS.startWaitMs / 1000);
        return text;
    case SEND_NO_ANSWER:
        std::snprintf(text, size, "no answer from the receiver within %d s",
                      SEND_LIMITS.answerWaitMs * SEND_LIMITS.silentWaits / 1000);
        return text;
    case SEND_TOO_MANY_RETRIES:
        // The first sending counts too, hence one more than the retries.
        std::snprintf(text, size, "a block was refused %d times", SEND_LIMITS.retries + 1);
        return text;
    case SEND_LINK_FAILED:
        return "the port failed";
    case SEND_FILE_FAILED:
        // No error number means that reading did not fail but gave fewer bytes than expected.
        if (result.fileError == 0)
            return "the file ended early";
        std::snprintf(text, size, "reading the file failed: %s", std::strerror(result.fileError));
        return text;
    default:
        return "";
    }
}

} // namespace

void beginProgress(transfer_progress &progress, const char *name, send_protocol protocol, uint64_t size,
                   bool inPlace)
{
    // The -1 marks the clock as not started; the first showProgress() starts it.
    progress = {name, protocolName(protocol), size, inPlace, -1, 0, 0};
    char text[64];
    std::snprintf(text, sizeof text, " (%llu bytes) with %s", asWide(size), progress.protocol);
    noticeBegin();
    noticeText("sending ");
    noticeShown(name);
    noticeText(text);
    noticeEnd();
}

void showProgress(transfer_progress &progress, uint64_t done, long long nowMs)
{
    // The first call prints nothing: it sets the start from which the rate is reckoned.
    if (progress.startMs < 0) {
        progress.startMs = nowMs;
        progress.shownMs = nowMs;
        return;
    }
    if (nowMs - progress.shownMs < (progress.inPlace ? IN_PLACE_EVERY_MS : LINE_EVERY_MS))
        return;
    progress.shownMs = nowMs;
    // An empty file counts as complete, which also avoids dividing by zero.
    unsigned percent = progress.size == 0 ? 100 : static_cast<unsigned>(done * 100 / progress.size);
    double seconds = secondsSince(progress, nowMs);
    double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
    char text[128];
    int length = std::snprintf(text, sizeof text, ": %llu of %llu bytes (%u%%)", asWide(done),
                               asWide(progress.size), percent);
    if (rate > 0) {
        // Reached only with a rate above zero. With 10240 of 40960 bytes done in 2 s the rate is
        // 5120, so 30720 bytes remain for 6 s, shown as "5.0 KiB/s, 0:06 left". Adding 0.5 rounds
        // to the nearest second.
        long long left = static_cast<long long>(static_cast<double>(progress.size - done) / rate + 0.5);
        std::snprintf(text + length, sizeof text - length, ", %.1f KiB/s, %lld:%02lld left", rate / KIB,
                      left / 60, left % 60);
    }
    if (progress.inPlace)
        std::fputc('\r', stderr);
    noticeBegin();
    noticeShown(progress.name);
    noticeText(text);
    if (!progress.inPlace) {
        noticeEnd();
        return;
    }
    blankRest(progress, std::strlen("rsxterm: ") + std::strlen(progress.name) + std::strlen(text));
    // Flushed here because an in-place line has no noticeEnd() to do it.
    std::fflush(stderr);
}

void endProgress(transfer_progress &progress, const send_result &result, long long nowMs)
{
    // Wipes the in-place line with spaces and returns to its start, so the closing line begins on
    // a clear row.
    if (progress.inPlace && progress.shownLength > 0) {
        std::fputc('\r', stderr);
        blankRest(progress, 0);
        std::fputc('\r', stderr);
    }
    char text[160];
    noticeBegin();
    if (result.outcome == SEND_DONE) {
        double seconds = secondsSince(progress, nowMs);
        // The length is carried along so that each optional part is appended where the last one
        // ended.
        int length = std::snprintf(text, sizeof text, " sent with %s: %llu bytes in %.1f s", progress.protocol,
                                   asWide(progress.size), seconds);
        if (seconds > 0)
            length += std::snprintf(text + length, sizeof text - length, ", %.1f KiB/s",
                                    static_cast<double>(progress.size) / seconds / KIB);
        if (result.resends > 0)
            length += std::snprintf(text + length, sizeof text - length, "; %u block%s sent again",
                                    result.resends, result.resends == 1 ? "" : "s");
        if (result.endUnconfirmed)
            std::snprintf(text + length, sizeof text - length, "; the receiver did not confirm the end");
        noticeShown(progress.name);
        noticeText(text);
    } else {
        char reason[96];
        std::snprintf(text, sizeof text, " stopped after %llu of %llu bytes: %s", asWide(result.done),
                      asWide(progress.size), reasonOf(result, reason, sizeof reason));
        noticeText("sending ");
        noticeShown(progress.name);
        noticeText(text);
    }
    noticeEnd();
}
