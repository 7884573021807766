#pragma once
// Texts shown in the job list: durations and sizes.
#include <cstdint>
#include <string>

namespace vexa::app {

// "hh:mm:ss" of whole seconds, hours wrapping after 23 ("01:00:00" for 90000).
// A negative duration shows as "00:00:00".
std::string DurationText(int64_t seconds);
// The same for a time in microseconds, truncated to whole seconds.
std::string DurationTextUs(int64_t microseconds);

// Megabytes rounded to hundredths (ties to even), shortest decimal, "MB"
// appended: 1536000 -> "1.46MB", 10485760 -> "10MB". The decimal separator is
// the locale's.
std::string SizeText(int64_t bytes);

}  // namespace vexa::app
