/*
 * Turns durations, progress and byte counts into display text. The microsecond and progress-event
 * overloads reduce to DurationText and the two-number ProgressText, and SizeText rounds to
 * hundredths of a megabyte.
 */
#include "jobs/job_texts.h"

#include <clocale>
#include <cmath>
#include <cstdio>

namespace vexa::app {

std::string DurationText(int64_t seconds)
{
    const int64_t s = seconds < 0 ? 0 : seconds;
    const int64_t secs = s % 60;
    // Removing the smaller units first keeps each division exact: 3725 seconds gives 5 seconds, 2
    // minutes and 1 hour, so "01:02:05".
    const int64_t minutes = ((s - secs) / 60) % 60;
    const int64_t hours = ((s - secs - 60 * minutes) / 3600) % 24;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2d:%.2d:%.2d", static_cast<int>(hours), static_cast<int>(minutes),
                  static_cast<int>(secs));
    return buf;
}

std::string DurationTextUs(int64_t microseconds)
{
    return DurationText(microseconds / 1000000);
}

std::string ProgressText(int64_t reachedUs, int64_t totalUs)
{
    const int percent = ProgressPercent(reachedUs, totalUs);
    // A negative percent from ProgressPercent shows as N/A.
    return percent < 0 ? "N/A" : std::to_string(percent) + "%";
}

std::string ReachedTimeText(int64_t reachedUs)
{
    return reachedUs < 0 ? "N/A" : DurationTextUs(reachedUs);
}

std::string ProgressText(const TProgressInfo& info)
{
    return ProgressText(info.CurrentDuration, info.TotalDuration);
}

std::string ReachedTimeText(const TProgressInfo& info)
{
    return ReachedTimeText(info.CurrentDuration);
}

std::string SizeText(int64_t bytes)
{
    // bytes * 100 / 2^20 is exact in a double for any real file size, so the
    // rounding below sees true ties.
    const double hundredths = static_cast<double>(bytes) * 100.0 / 1048576.0;
    const auto cents = static_cast<int64_t>(std::nearbyint(hundredths));  // ties to even
    const int64_t whole = cents / 100;
    // The remainder keeps the sign of cents, so it is made positive, and the sign is written by
    // hand only where whole is 0: -50 cents shows as "-0.5MB".
    int64_t fraction = cents % 100;
    if (fraction < 0)
        fraction = -fraction;
    std::string text = (cents < 0 && whole == 0 ? "-" : "") + std::to_string(whole);
    if (fraction != 0) {
        const lconv* conv = std::localeconv();
        text += conv && conv->decimal_point && *conv->decimal_point ? conv->decimal_point : ".";
        // The tenths digit is always written, the hundredths only when not 0: 150 cents gives
        // "1.5MB".
        text += static_cast<char>('0' + fraction / 10);
        if (fraction % 10 != 0)
            text += static_cast<char>('0' + fraction % 10);
    }
    return text + "MB";
}

}  // namespace vexa::app
