#pragma once
// Texts shown in the job list and the command line's progress: durations,
// sizes, the share of a task done and the time it reached.
#include "engine/records.h"

#include <cstdint>
#include <string>

namespace vexa::app {

// "hh:mm:ss" of whole seconds, hours wrapping after 23 ("01:00:00" for 90000).
// A negative duration shows as "00:00:00".
std::string DurationText(int64_t seconds);
// The same for a time in microseconds, truncated to whole seconds.
std::string DurationTextUs(int64_t microseconds);

// The share done of a task ("42%") and the output time it reached, each
// "N/A" while it cannot be told (-1 reached, a length of 0 or less).
std::string ProgressText(int64_t reachedUs, int64_t totalUs);
std::string ReachedTimeText(int64_t reachedUs);
// The same for a progress event.
std::string ProgressText(const TProgressInfo& info);
std::string ReachedTimeText(const TProgressInfo& info);

// Megabytes rounded to hundredths (ties to even), shortest decimal, "MB"
// appended: 1536000 -> "1.46MB", 10485760 -> "10MB". The decimal separator is
// the locale's.
std::string SizeText(int64_t bytes);

}  // namespace vexa::app
