#include "utc_time.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

namespace {

std::string utc(uint32_t seconds)
{
    char text[UTC_TIME_TEXT_SIZE];
    format_utc_time(seconds, text);
    return text;
}

TEST(UtcTime, KnownDates)
{
    EXPECT_EQ(utc(0), "1970-01-01 00:00:00 UTC");
    EXPECT_EQ(utc(951782400u), "2000-02-29 00:00:00 UTC");
    EXPECT_EQ(utc(1709251199u), "2024-02-29 23:59:59 UTC");
    EXPECT_EQ(utc(0x7FFFFFFFu), "2038-01-19 03:14:07 UTC");
    EXPECT_EQ(utc(0x80000000u), "2038-01-19 03:14:08 UTC");
    EXPECT_EQ(utc(4107542400u), "2100-03-01 00:00:00 UTC"); // 2100 is no leap year
    EXPECT_EQ(utc(0xFFFFFFFFu), "2106-02-07 06:28:15 UTC");
}

// Against the C library, over the range its time_t holds on every machine
// the tests run on.
TEST(UtcTime, AgreesWithGmtime)
{
    for (uint64_t seconds = 0; seconds <= 0x7FFFFFFFu; seconds += 86400 * 5 + 3607) {
        const time_t t = static_cast<time_t>(seconds);
        tm parts;
        ASSERT_NE(gmtime_r(&t, &parts), nullptr);
        char expected[64];
        std::strftime(expected, sizeof expected, "%Y-%m-%d %H:%M:%S UTC", &parts);
        ASSERT_EQ(utc(static_cast<uint32_t>(seconds)), expected) << seconds;
    }
}

} // namespace
