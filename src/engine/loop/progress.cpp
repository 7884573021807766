#include "engine/loop/progress.h"

#include <algorithm>
#include <cmath>

namespace vexa {

int64_t ReachedOutputTime(std::span<const TStreamClock> clocks, int64_t previousUs)
{
    const bool anyMedia = std::any_of(clocks.begin(), clocks.end(), [](const TStreamClock& c) { return c.media; });
    double furthest = 0;
    for (const TStreamClock& c : clocks)
        if (c.media == anyMedia && std::isfinite(c.seconds) && c.seconds > furthest)
            furthest = c.seconds;
    // Past this a 64-bit count of microseconds overflows; no real clock gets there.
    furthest = std::min(furthest, 9.0e12);
    const int64_t reached = furthest > 0 ? static_cast<int64_t>(furthest * 1e6) : -1;
    return std::max(reached, previousUs);
}

}  // namespace vexa
