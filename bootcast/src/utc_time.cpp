/*
 * Turns a count of seconds into a UTC date and time text, using only unsigned 32-bit arithmetic.
 */
#include "utc_time.h"

#include <cstdio>

void format_utc_time(uint32_t seconds, char text[UTC_TIME_TEXT_SIZE])
{
    const uint32_t days = seconds / 86400;
    const uint32_t in_day = seconds % 86400;

    // Days since 1970-01-01 to a date in the proleptic Gregorian calendar,
    // counted in 400-year eras from 0000-03-01 so that the leap day ends
    // each year.
    const uint32_t since_epoch_era = days + 719468; // 0000-03-01 to 1970-01-01
    const uint32_t era = since_epoch_era / 146097;
    const uint32_t day_of_era = since_epoch_era - era * 146097;
    // Taking out the leap days first makes the division by 365 give whole years, 0 to 399. For
    // 1970-01-01 day_of_era is 135080, and (135080 - 92 + 3) / 365 is 369.
    const uint32_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const uint32_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const uint32_t month_from_march = (5 * day_of_year + 2) / 153;
    const uint32_t day = day_of_year - (153 * month_from_march + 2) / 5 + 1;
    // March counts as 0, so 10 and 11 are January and February, which belong to the next calendar
    // year.
    const uint32_t month = month_from_march < 10 ? month_from_march + 3 : month_from_march - 9;
    const uint32_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);

    std::snprintf(text, UTC_TIME_TEXT_SIZE, "%04u-%02u-%02u %02u:%02u:%02u UTC",
                  static_cast<unsigned>(year), static_cast<unsigned>(month),
                  static_cast<unsigned>(day), static_cast<unsigned>(in_day / 3600),
                  static_cast<unsigned>(in_day / 60 % 60), static_cast<unsigned>(in_day % 60));
}
