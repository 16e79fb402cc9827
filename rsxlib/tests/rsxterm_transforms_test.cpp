// rsxterm's transforms of what is sent and shown, on fixed inputs and
// times: the marks at the start of lines, the screen's text and hex rows
// for sequences of reads, the pacing of what goes to the port, the typed
// delays and what Enter sends.
#include "delay_entry.h"
#include "enter_mapping.h"
#include "hex_view.h"
#include "line_stamp.h"
#include "screen_view.h"
#include "send_pacing.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Checks rsxterm's transforms against exact expected results, with the moments passed in as
// microsecond values so that no test waits or reads a clock. Most tests walk a table of cases,
// naming the case in the failure trace. Code that writes to a descriptor is pointed at a temporary
// file, which is then read back and compared whole. Stamps, views, queues and entries keep state
// between calls, so the order of reads, takes or keys within a case is part of what is tested.
constexpr long long SECOND = 1000000;
constexpr long long MS = 1000;

// 2026-12-18 01:45:07.250 UTC, and the session's start on the monotonic
// clock a little before.
long long wallAt(long long offsetUs)
{
    tm date = {};
    date.tm_year = 2026 - 1900;
    date.tm_mon = 11;
    date.tm_mday = 18;
    date.tm_hour = 1;
    date.tm_min = 45;
    date.tm_sec = 7;
    return static_cast<long long>(timegm(&date)) * SECOND + 250 * MS + offsetUs;
}

// Far from the wall time, so a mark worked out from the wrong one of the two clocks cannot match
// by chance.
constexpr long long START = 5000 * SECOND;

// A moment `offsetUs` after the session's start (which was at 01:45:07.250).
stamp_time at(long long offsetUs)
{
    // Both clocks move by the same offset, as if nobody had set the wall clock during the session.
    return {wallAt(offsetUs), START + offsetUs};
}

// Fixture that runs a test with the local zone set to UTC and afterwards puts the process's own
// zone back, so later tests in the same program are not affected.
class InUtc : public testing::Test {
protected:
    void SetUp() override
    {
        const char *zone = std::getenv("TZ");
        // Copied before setenv runs, since the pointer from getenv may no longer hold the old
        // value after the variable changes.
        savedZone = zone != nullptr ? zone : "";
        // Kept apart from the text because an unset TZ and an empty one both leave savedZone
        // empty, yet must be restored differently.
        hadZone = zone != nullptr;
        setenv("TZ", "UTC", 1);
        // Makes the C library take up the changed TZ; TearDown needs the same call after restoring
        // it.
        tzset();
    }
    void TearDown() override
    {
        if (hadZone)
            setenv("TZ", savedZone.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    std::string savedZone;
    bool hadZone = false;
};

using LineStamps = InUtc;

TEST_F(LineStamps, MarkEachLineAsChosen)
{
    // The first delta counts from the session's start and the second from the line before: 1750 ms
    // - 250 ms gives +1.500. Elapsed time counts from the start both times, so 3725.009 s becomes
    // 01:02:05.009. A delta stays in seconds past a minute, as +61.000 shows.
    const struct {
        unsigned kinds;
        long long firstUs, secondUs;
        const char *first, *second;
    } cases[] = {
        {STAMP_WALL, 0, 1500 * MS, "[2026-12-18 01:45:07.250] ", "[2026-12-18 01:45:08.750] "},
        {STAMP_DELTA, 250 * MS, 1750 * MS, "[+0.250] ", "[+1.500] "},
        {STAMP_ELAPSED, 250 * MS, 3725 * SECOND + 9 * MS, "[00:00:00.250] ", "[01:02:05.009] "},
        {STAMP_WALL | STAMP_DELTA | STAMP_ELAPSED, 0, 61 * SECOND,
         "[2026-12-18 01:45:07.250] [+0.000] [00:00:00.000] ", "[2026-12-18 01:46:08.250] [+61.000] [00:01:01.000] "},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.first);
        // One object serves both lines of a case, because the second delta depends on the moment
        // remembered from the first.
        line_stamps stamps = startStamps(each.kinds, at(0));
        char marks[STAMP_ROOM];
        // The returned length bounds the string, so nothing here relies on a terminating zero. The
        // characters are copied only after formatStamps has filled the array, in whatever order
        // the arguments are evaluated.
        EXPECT_EQ(std::string(marks, formatStamps(stamps, at(each.firstUs), marks)), each.first);
        EXPECT_EQ(std::string(marks, formatStamps(stamps, at(each.secondUs), marks)), each.second);
    }
}

TEST(StampKinds, ReadFromWordsAndShownAsWords)
{
    // Words may come in any order but are shown as wall, delta, elapsed, so "elapsed,wall" reads
    // back as "wall,elapsed". An empty list, a trailing comma, a capital letter or an unknown word
    // refuses the whole text.
    const struct {
        const char *text;
        bool taken;
        unsigned kinds;
        const char *words;
    } cases[] = {
        {"wall", true, STAMP_WALL, "wall"},
        {"delta", true, STAMP_DELTA, "delta"},
        {"elapsed,wall", true, STAMP_WALL | STAMP_ELAPSED, "wall,elapsed"},
        {"wall,delta,elapsed", true, STAMP_WALL | STAMP_DELTA | STAMP_ELAPSED, "wall,delta,elapsed"},
        {"", false, 0, ""},
        {"wall,", false, 0, ""},
        {"Wall", false, 0, ""},
        {"time", false, 0, ""},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.text);
        unsigned kinds = 0;
        EXPECT_EQ(readStampKinds(each.text, &kinds), each.taken);
        if (each.taken) {
            EXPECT_EQ(kinds, each.kinds);
            char words[32];
            stampKindWords(kinds, words);
            EXPECT_EQ(std::string(words), each.words);
        }
    }
}

// One read from the port: its bytes and when it came.
struct Read {
    std::string bytes;
    long long offsetUs;
};

// What the screen gets for the reads.
std::string shown(screen_view &view, const std::vector<Read> &reads)
{
    std::FILE *file = std::tmpfile();
    std::unique_ptr<buffered_out> out(new buffered_out);
    startOut(*out, fileno(file));
    for (const Read &read : reads) {
        showReceived(view, reinterpret_cast<const unsigned char *>(read.bytes.data()), read.bytes.size(),
                     at(read.offsetUs), *out);
        flushOut(*out);
    }
    std::string text;
    // The output went through the descriptor, which shares its file position with the stream, so
    // reading has to start again from the beginning.
    std::rewind(file);
    char piece[4096];
    size_t count;
    while ((count = std::fread(piece, 1, sizeof piece, file)) > 0)
        text.append(piece, count);
    std::fclose(file);
    return text;
}

using ScreenText = InUtc;

TEST_F(ScreenText, MarksAndLoneLineFeedsAsAskedOtherwiseTheBytesAsTheyCame)
{
    const std::string wall1 = "[2026-12-18 01:45:07.250] ";
    const std::string wall2 = "[2026-12-18 01:45:08.250] ";
    // A mark is written when a line's first byte arrives, not when the line before ends: in
    // split_line "third" comes at one second and gets wall2, although "second" began at zero. With
    // lfNewline a line feed gains a carriage return unless one came just before it, even at the
    // end of the previous read. Strings holding a zero byte are given with their length, as they
    // would otherwise stop there.
    const struct {
        const char *name;
        unsigned kinds;
        bool lfNewline;
        std::vector<Read> reads;
        std::string screen;
    } cases[] = {
        {"unchanged", 0, false, {{std::string("a\nb\r\n\x1b[1m\x00\xff", 11), 0}},
         std::string("a\nb\r\n\x1b[1m\x00\xff", 11)},
        {"crlf_lines", STAMP_WALL, false, {{"one\r\ntwo\r\n", 0}}, wall1 + "one\r\n" + wall1 + "two\r\n"},
        {"empty_lines", STAMP_WALL, false, {{"\r\n\n\r\n", 0}}, wall1 + "\r\n" + wall1 + "\n" + wall1 + "\r\n"},
        {"split_line", STAMP_WALL, false, {{"sec", 0}, {"ond\r", SECOND}, {"\nthird", SECOND}},
         wall1 + "second\r\n" + wall2 + "third"},
        {"stamp_waits_for_the_first_byte", STAMP_DELTA, false, {{"a\n", 0}, {"b\n", 2 * SECOND}},
         "[+0.000] a\n[+2.000] b\n"},
        {"non_printable", STAMP_ELAPSED, false, {{std::string("\x00\x07\x1b\n\xff", 5), 1500 * MS}},
         std::string("[00:00:01.500] \x00\x07\x1b\n", 19) + "[00:00:01.500] \xff"},
        {"lone_lf", 0, true, {{"a\nb\r\nc\n\n", 0}}, "a\r\nb\r\nc\r\n\r\n"},
        {"lone_lf_split_after_cr", 0, true, {{"a\r", 0}, {"\nb\n", 0}}, "a\r\nb\r\n"},
        {"lone_lf_marked", STAMP_DELTA, true, {{"a\n", 0}, {"b\n", 500 * MS}}, "[+0.000] a\r\n[+0.500] b\r\n"},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        screen_view view;
        startScreen(view, startStamps(each.kinds, at(0)), each.lfNewline, false);
        // Bytes pass as they came only when there are neither marks nor line feed changes; asked
        // before any read, this depends on the settings alone.
        EXPECT_EQ(screenUnchanged(view), each.kinds == 0 && !each.lfNewline);
        EXPECT_EQ(shown(view, each.reads), each.screen);
    }
}

using ScreenHex = InUtc;

TEST_F(ScreenHex, RowsOfSixteenBytesWithTheirText)
{
    const std::string pad = "   ";
    // Each byte missing from a row takes three blanks, the width of two hex digits and a space, so
    // the text column stays in place. Seven bytes of "Hello\r\n" leave nine such gaps.
    auto pads = [&pad](int count) {
        std::string blanks;
        for (int index = 0; index < count; ++index)
            blanks += pad;
        return blanks;
    };
    const std::string helloRow = "48 65 6c 6c 6f 0d 0a " + pads(9) + " Hello..";
    const std::string fullRow = "30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66  0123456789abcdef";
    // A row short of sixteen bytes stays open without a line end; more bytes send a carriage
    // return and the whole row again. Once full, it ends with "\r\n". The redrawn row keeps the
    // mark of its first byte: "def" comes at 300 ms but its row still says +0.000, and only the
    // row begun by "0" says +0.300. Bytes from 0x20 to 0x7e appear as themselves, others as dots.
    const struct {
        const char *name;
        unsigned kinds;
        std::vector<Read> reads;
        std::string screen;
    } cases[] = {
        {"short_row", 0, {{"Hello\r\n", 0}}, helloRow},
        {"empty_read", 0, {{"", 0}}, ""},
        {"full_rows", 0, {{"0123456789abcdef0123456789abcdef", 0}}, fullRow + "\r\n" + fullRow + "\r\n"},
        // A row split over reads is drawn again over itself as it grows.
        {"split_row", 0, {{"Hel", 0}, {"lo\r\n", SECOND}},
         "48 65 6c " + pads(13) + " Hel\r" + helloRow},
        {"split_into_the_next_row", 0, {{"0123456789abcde", 0}, {"f0", 0}},
         "30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 " + pad + " 0123456789abcde\r" + fullRow + "\r\n30 " +
             pads(15) + " 0"},
        {"non_printable", 0, {{std::string("\x00\x1f\x20\x7e\x7f\x80\xff", 7), 0}},
         "00 1f 20 7e 7f 80 ff " + pads(9) + " .. ~..."},
        {"rows_marked_by_their_first_byte", STAMP_DELTA, {{"0123456789abc", 0}, {"def01", 300 * MS}},
         "[+0.000] 30 31 32 33 34 35 36 37 38 39 61 62 63 " + pads(3) + " 0123456789abc\r[+0.000] " + fullRow +
             "\r\n[+0.300] 30 31 " + pads(14) + " 01"},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        screen_view view;
        startScreen(view, startStamps(each.kinds, at(0)), false, true);
        // Hex view changes the bytes even with no marks chosen, unlike the text view.
        EXPECT_FALSE(screenUnchanged(view));
        EXPECT_EQ(shown(view, each.reads), each.screen);
    }
}

TEST_F(ScreenHex, TurnedOnAndOffRowsAndTextBeginOnLinesOfTheirOwn)
{
    std::FILE *file = std::tmpfile();
    std::unique_ptr<buffered_out> out(new buffered_out);
    startOut(*out, fileno(file));
    screen_view view;
    startScreen(view, startStamps(STAMP_DELTA, at(0)), false, false);
    auto show = [&](const std::string &bytes, long long offsetUs) {
        showReceived(view, reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), at(offsetUs), *out);
    };
    // Leaves a line open, so turning hex on has to end it before the first row.
    show("prompt> ", 0);
    setHexView(view, true, *out);
    show("AB", SECOND);
    setHexView(view, false, *out);
    // Repeats the setting already in force and must add nothing; the open hex row was ended by the
    // call before.
    setHexView(view, false, *out);
    show("x\n", 2 * SECOND);
    // After "x\n" the cursor is already at a line start, so switching on and off again here writes
    // no empty line.
    setHexView(view, true, *out);
    setHexView(view, false, *out);
    show("y", 3 * SECOND);
    flushOut(*out);
    std::string text(4096, '\0');
    // pread takes its own offset, so the file position left by the writes does not matter; the
    // resize then cuts the text to the bytes read.
    text.resize(pread(fileno(file), &text[0], text.size(), 0));
    std::fclose(file);
    EXPECT_EQ(text, "[+0.000] prompt> \r\n[+1.000] 41 42 " + std::string(14 * 3, ' ') +
                        " AB\r\n[+1.000] x\n[+1.000] y");
}

// Bytes taken from the queue at each moment.
std::string takenAt(send_pacing &pacing, long long nowUs)
{
    unsigned char bytes[64];
    size_t count = takeDue(pacing, nowUs, bytes, sizeof bytes);
    return std::string(reinterpret_cast<char *>(bytes), count);
}

// For text that must fit whole; a partial take by the queue fails the test.
void queueText(send_pacing &pacing, const std::string &text)
{
    EXPECT_EQ(queueBytes(pacing, reinterpret_cast<const unsigned char *>(text.data()), text.size()), text.size());
}

TEST(SendPacing, BytesLeaveWhenTheirDelayHasPassed)
{
    std::unique_ptr<send_pacing> pacing(new send_pacing);
    // Delays count from the moment bytes are taken: "a" leaves at 100, so "b" is due at 600 and
    // not at 500. With a line delay alone, everything through the line end leaves together. "\r\n"
    // counts as one end, so "\r\r\n\nx" holds three. When both delays apply the longer wins
    // without adding up: after "\n" at 3000, "b" is due at 6000, not 8000.
    const struct {
        const char *name;
        long long charUs, lineUs;
        std::string queued;
        // (moment, the bytes taken then) in turn; the due time after each
        std::vector<std::pair<long long, std::string>> steps;
        // Read with the same index as steps, so it needs an entry for each of them; -1 means
        // nothing is left to send.
        std::vector<long long> dueAfter;
    } cases[] = {
        {"character_delay", 500, 0, "abc", {{100, "a"}, {599, ""}, {600, "b"}, {1100, "c"}}, {600, 600, 1100, -1}},
        {"line_delay_after_cr", 0, 20 * MS, "ab\rcd\r", {{0, "ab\r"}, {19999, ""}, {20000, "cd\r"}}, {20000, 20000, -1}},
        {"line_delay_after_lf", 0, 20 * MS, "ab\ncd", {{0, "ab\n"}, {20000, "cd"}}, {20000, -1}},
        {"cr_lf_is_one_line_end", 0, 20 * MS, "ab\r\ncd\r\n", {{0, "ab\r\n"}, {20000, "cd\r\n"}}, {20000, -1}},
        {"empty_lines_each_wait", 0, 20 * MS, "\r\r\n\nx", {{0, "\r"}, {20000, "\r\n"}, {40000, "\n"}, {60000, "x"}},
         {20000, 40000, 60000, -1}},
        {"the_longer_delay_at_a_line_start", 3 * MS, 2 * MS, "a\nb", {{0, "a"}, {3000, "\n"}, {6000, "b"}},
         {3000, 6000, -1}},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        startPacing(*pacing, each.charUs, each.lineUs);
        EXPECT_TRUE(pacingOn(*pacing));
        EXPECT_EQ(nextDue(*pacing), -1);
        queueText(*pacing, each.queued);
        // The first byte is due at once, and no wait is carried over from the case before, though
        // the same object is used again.
        EXPECT_EQ(nextDue(*pacing), 0);
        for (size_t step = 0; step < each.steps.size(); ++step) {
            EXPECT_EQ(takenAt(*pacing, each.steps[step].first), each.steps[step].second) << "step " << step;
            EXPECT_EQ(nextDue(*pacing), each.dueAfter[step]) << "step " << step;
        }
    }
}

TEST(SendPacing, QueuesWhatFitsAndDropsOnRequest)
{
    std::unique_ptr<send_pacing> pacing(new send_pacing);
    startPacing(*pacing, 0, 0);
    EXPECT_FALSE(pacingOn(*pacing));
    // Leaves exactly ten free places, so twelve more bytes are taken only in part and the caller
    // learns how many from the result.
    std::string big(PACING_QUEUE_SIZE - 10, 'x');
    queueText(*pacing, big);
    EXPECT_TRUE(pacingOn(*pacing)) << "bytes still queued go first";
    EXPECT_EQ(pacingRoom(*pacing), 10u);
    EXPECT_EQ(queueBytes(*pacing, reinterpret_cast<const unsigned char *>("0123456789ab"), 12), 10u);
    EXPECT_EQ(takenAt(*pacing, 0).size(), 64u);
    EXPECT_EQ(pacingRoom(*pacing), 64u);
    dropQueued(*pacing);
    EXPECT_EQ(nextDue(*pacing), -1);
    EXPECT_FALSE(pacingOn(*pacing));
    // The ring goes on past its end.
    queueText(*pacing, "after the wrap");
    EXPECT_EQ(takenAt(*pacing, 0), "after the wrap");
}

TEST(DelayEntry, ReadsAndShowsMilliseconds)
{
    // Text is in milliseconds, the value in microseconds, so three decimals are the finest step:
    // 1.001 is 1001, while 0.0005 is refused. 60000 is the largest value taken. A point may lack
    // digits on one side but not on both. Shown again, zero reads "off" and needless zeros or
    // points are gone.
    const struct {
        const char *text;
        bool taken;
        long long microseconds;
        const char *shown;
    } cases[] = {
        {"0", true, 0, "off"},
        {"20", true, 20000, "20 ms"},
        {"0.5", true, 500, "0.5 ms"},
        {".25", true, 250, "0.25 ms"},
        {"1.", true, 1000, "1 ms"},
        {"1.001", true, 1001, "1.001 ms"},
        {"60000", true, 60000000, "60000 ms"},
        {"60000.001", false, 0, ""},
        {"0.0005", false, 0, ""},
        {"", false, 0, ""},
        {".", false, 0, ""},
        {"1.2.3", false, 0, ""},
        {"-1", false, 0, ""},
        {"5ms", false, 0, ""},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.text);
        // A value no accepted text gives, so the "0" case shows that zero was really stored.
        long long microseconds = -1;
        EXPECT_EQ(readDelay(each.text, &microseconds), each.taken);
        if (each.taken) {
            EXPECT_EQ(microseconds, each.microseconds);
            char shown[24];
            formatDelay(microseconds, shown);
            EXPECT_EQ(std::string(shown), each.shown);
        }
    }
}

TEST(DelayEntry, TakesDigitsAndOnePointAndRefusesTheRest)
{
    delay_entry entry;
    startEntry(entry);
    // The keys go to one entry in turn, so each row starts from the text of the row above. A
    // second point or a fourth decimal is refused and leaves the text alone. Both 0x7f and 0x08
    // erase, and 0x7f on an empty entry does nothing. Escape and Enter report their result but
    // keep the text.
    const struct {
        unsigned char key;
        entry_result result;
        const char *text;
    } keys[] = {
        {0x7f, ENTRY_NOTHING, ""},  {'1', ENTRY_TYPED, "1"},    {'a', ENTRY_REFUSED, "1"},
        {'.', ENTRY_TYPED, "1."},   {'.', ENTRY_REFUSED, "1."}, {'2', ENTRY_TYPED, "1.2"},
        {'5', ENTRY_TYPED, "1.25"}, {'9', ENTRY_TYPED, "1.259"}, {'9', ENTRY_REFUSED, "1.259"},
        {0x7f, ENTRY_ERASED, "1.25"}, {0x08, ENTRY_ERASED, "1.2"}, {'\x1b', ENTRY_CANCELLED, "1.2"},
        {'\r', ENTRY_DONE, "1.2"}, {'\n', ENTRY_DONE, "1.2"},  {' ', ENTRY_REFUSED, "1.2"},
    };
    for (const auto &each : keys) {
        SCOPED_TRACE(each.key);
        EXPECT_EQ(takeEntryKey(entry, each.key), each.result);
        EXPECT_EQ(std::string(entry.text), each.text);
    }
    startEntry(entry);
    for (char key : std::string("60000"))
        EXPECT_EQ(takeEntryKey(entry, static_cast<unsigned char>(key)), ENTRY_TYPED);
    // Another zero would make 600000 ms, so the limit is applied as keys are typed and not only
    // when the entry is done.
    EXPECT_EQ(takeEntryKey(entry, '0'), ENTRY_REFUSED) << "more than a minute";
}

TEST(EnterMapping, CarriageReturnAsChosen)
{
    // Words are read without regard to case, and the shown form can differ from them, as "CR LF"
    // does.
    const struct {
        const char *word;
        enter_map map;
        const char *shown;
        std::string sent;
    } cases[] = {
        {"cr", ENTER_CR, "CR", "ls\r\n\r"},
        {"LF", ENTER_LF, "LF", "ls\n\n\n"},
        {"CrLf", ENTER_CRLF, "CR LF", "ls\r\n\n\r\n"},
    };
    // Holds a line feed of its own between two carriage returns: only the carriage returns are
    // replaced, so with CR LF the five bytes become "ls\r\n", "\n" and "\r\n".
    const std::string keys = "ls\r\n\r";
    for (const auto &each : cases) {
        SCOPED_TRACE(each.word);
        enter_map map = ENTER_CR;
        ASSERT_TRUE(readEnterMap(each.word, &map));
        EXPECT_EQ(map, each.map);
        EXPECT_STREQ(enterMapWord(map), each.shown);
        // A carriage return can become two bytes, so the output needs up to twice the input's
        // length: ten here.
        unsigned char out[16];
        size_t length = mapEnter(map, reinterpret_cast<const unsigned char *>(keys.data()), keys.size(), out);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(out), length), each.sent);
    }
    enter_map map = ENTER_CR;
    EXPECT_FALSE(readEnterMap("cr-lf", &map));
    EXPECT_FALSE(readEnterMap("", &map));
}

} // namespace
